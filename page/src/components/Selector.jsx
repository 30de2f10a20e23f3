export default function Selector({ options, value, onChoose, className }) {
  return (
    <div className={`pill ${className}`}>
      {options.map((option) => (
        <div key={option} className={option === value ? 'opt on' : 'opt'} onClick={() => onChoose(option)}>
          {option}
        </div>
      ))}
    </div>
  );
}

import { createRoot } from 'react-dom/client';
import './fonts.css';
import './page.css';
import App from './components/App.jsx';

createRoot(document.getElementById('app')).render(<App />);

import { createRoot } from 'react-dom/client';
import './fonts.css';
import './page.css';
import App from './components/App.jsx';

// The panel has no menu of its own, and the web view's (Back, Forward, Reload)
// would leave the editor empty.
document.addEventListener('contextmenu', (event) => event.preventDefault());

createRoot(document.getElementById('app')).render(<App />);

import './app/global.css';
import { startInterface } from './app/start';

const root = document.getElementById('root');
if (!root) throw new Error('root element missing');
startInterface(root);

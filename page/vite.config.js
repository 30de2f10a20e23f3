import { defineConfig } from 'vite';
import { inlineEverything } from './build/inline-everything.js';

// The page ships as one HTML file: scripts, styles and fonts inlined, nothing fetched.
export default defineConfig({
  base: './',
  oxc: { jsx: { runtime: 'automatic' } },
  plugins: [inlineEverything()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: Number.MAX_SAFE_INTEGER,
    cssCodeSplit: false,
    modulePreload: false,
    reportCompressedSize: false,
  },
  test: {
    include: ['test/**/*.test.js'],
    environment: 'node',
  },
});

import { defineConfig } from 'vite';

// Folds the built script and style sheet into index.html and drops the separate files,
// so the page is one self-contained document. Fonts are already data: URLs in the CSS
// because the asset inlining limit is unbounded.

const escapeScript = (code) => code.replace(/<\/(script)/gi, '<\\/$1').replace(/<!--/g, '<\\!--');
const escapeStyle = (css) => css.replace(/<\/(style)/gi, '<\\/$1');

function inlineEverything() {
  return {
    name: 'vorna-inline-everything',
    enforce: 'post',
    generateBundle(_options, bundle) {
      const html = Object.values(bundle).find((file) => file.type === 'asset' && file.fileName.endsWith('.html'));
      if (!html) return;
      let text = String(html.source);
      for (const file of Object.values(bundle)) {
        const name = file.fileName;
        if (file.type === 'chunk' && name.endsWith('.js')) {
          const tag = new RegExp(`<script[^>]*src="[^"]*${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}"[^>]*></script>`);
          if (!tag.test(text)) throw new Error(`script tag for ${name} not found`);
          text = text.replace(tag, () => `<script type="module">${escapeScript(file.code)}</script>`);
          delete bundle[name];
        } else if (file.type === 'asset' && name.endsWith('.css')) {
          const tag = new RegExp(`<link[^>]*href="[^"]*${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}"[^>]*>`);
          if (!tag.test(text)) throw new Error(`stylesheet link for ${name} not found`);
          text = text.replace(tag, () => `<style>${escapeStyle(String(file.source))}</style>`);
          delete bundle[name];
        }
      }
      const leftover = Object.keys(bundle).filter((name) => name !== html.fileName);
      if (leftover.length) throw new Error(`files left outside the page: ${leftover.join(', ')}`);
      html.source = text;
    },
  };
}

// The page ships as one HTML file: scripts, styles and fonts inlined, nothing fetched.
export default defineConfig({
  base: './',
  esbuild: { jsx: 'automatic' },
  plugins: [inlineEverything()],
  build: {
    outDir: 'dist',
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

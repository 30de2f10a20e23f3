// Starts Debian's Chromium through playwright-core with a fresh profile and opens the built page.
import { mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const PAGE_HTML = resolve(process.env.VORNA_PAGE_HTML || join(here, '..', 'dist', 'index.html'));
export const ARTEFACTS = resolve(process.env.VORNA_ARTEFACTS || join(here, '..', 'test-artefacts'));

const ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

export async function openBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'vorna-page-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.VORNA_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ARGS,
    viewport: { width: 1100, height: 620 },
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A fresh page with the built document loaded and a recording hook installed the way the
// native side installs its own: by replacing window.KD.onParam once the page has made KD.
export async function openPage(browser) {
  const page = await browser.context.newPage();
  const requests = [];
  page.on('request', (request) => requests.push(request.url()));
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(pathToFileURL(PAGE_HTML).href);
  await page.waitForFunction(() => window.KD && typeof window.KD.setParam === 'function');
  await page.evaluate(() => document.fonts.ready);
  await page.evaluate(() => {
    window.__reports = [];
    window.KD.onParam = (bind, value) => window.__reports.push([bind, value]);
  });
  return { page, requests, errors };
}

export const reports = (page) => page.evaluate(() => window.__reports.splice(0));

export function artefactPath(name) {
  mkdirSync(ARTEFACTS, { recursive: true });
  return join(ARTEFACTS, name);
}

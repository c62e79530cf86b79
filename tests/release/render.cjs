'use strict';
// Renders HTML pages in Debian's chromium, headless and offline, at one
// fixed width, and says what a reader of each would meet:
//   code-block   a code block whose lines are wider than its box (it scrolls)
//   inline-code  an inline code that runs out of its paragraph or cell
//   code-broken  an inline code of one word (a product code, a path) broken
//                across lines, at a hyphen or a backslash
//   table        a table wider than its box
//   link         a link to a file that is not there, or by another way than
//                a file beside it or https
//   anchor       a link to a heading (#...) that its page does not hold
//   reference    "X (below)", "X (see above)", "(X, above)", "\"X\" below", "see
//                the section X" naming no heading of the page, or one on the
//                other side; one that is a link going to the other side
// One line a finding, "PAGE: CHECK: what", and exit code 1 where there is
// one; 0 where none; 2 where the pages could not be rendered.
//   node render.cjs [--screenshots DIR] PAGE.html...
// With --screenshots, a full-page PNG of each page goes to DIR, named by
// the page. puppeteer-core launches the chromium found on PATH and
// downloads no browser.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL, fileURLToPath } = require('node:url');
const puppeteer = require('puppeteer-core');

// A desktop window of 1024 CSS px, its scrollbar included: the pages' own
// style caps the text at 62em, which is wider, so a page that holds here
// holds in any wider window.
const kViewport = { width: 1024, height: 768 };
const kLaunchTimeoutMs = 30000;
const kPageTimeoutMs = 20000;
// Past this the whole run gives up, whatever it waits for.
const kRunTimeoutMs = 120000;
// Layout measures are fractional; less than this is no overflow.
const kTolerancePx = 0.5;

function usage() {
  console.error('usage: node render.cjs [--screenshots DIR] PAGE.html...');
  process.exit(2);
}

function chromiumOnPath() {
  for (const folder of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(folder, 'chromium');
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {
      // not in this folder
    }
  }
  return null;
}

// Runs in the page: what it measures of each code block, inline code and
// table, its links, its headings and its references to them.
function readPage(tolerancePx) {
  const findings = [];
  const add = (check, what) => findings.push({ check, what });
  const shortText = (text, length = 70) => {
    const flat = text.replace(/\s+/g, ' ').trim();
    return flat.length > length ? `${flat.slice(0, length)}...` : flat;
  };
  const contentBox = (element) => {
    const box = element.getBoundingClientRect();
    const style = getComputedStyle(element);
    return {
      left: box.left + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft),
      right: box.right - parseFloat(style.borderRightWidth) - parseFloat(style.paddingRight),
    };
  };
  const blockOf = (element) => {
    let block = element.parentElement;
    while (block && getComputedStyle(block).display.startsWith('inline')) block = block.parentElement;
    return block;
  };
  // How many characters of a code block's font one line of its box holds.
  const charactersThatFit = (pre) => {
    const probe = document.createElement('span');
    const kProbeLength = 100;
    probe.textContent = '0'.repeat(kProbeLength);
    pre.appendChild(probe);
    const characterWidth = probe.getBoundingClientRect().width / kProbeLength;
    probe.remove();
    const box = contentBox(pre);
    return { fit: Math.floor((box.right - box.left + tolerancePx) / characterWidth), characterWidth };
  };

  // The narrowest code block's line.
  let codeLine = null;
  document.querySelectorAll('pre').forEach((pre, index) => {
    const { fit, characterWidth } = charactersThatFit(pre);
    if (!codeLine || fit < codeLine.fit) codeLine = { fit, characterWidth, fontSize: getComputedStyle(pre).fontSize };
    if (pre.scrollWidth <= pre.clientWidth) return;
    const lines = pre.textContent.replace(/\n$/, '').split('\n');
    const wide = lines.map((line, number) => ({ line, number: number + 1 })).filter(({ line }) => line.length > fit);
    const which = wide.map(({ line, number }) => `line ${number} (${line.length}): "${shortText(line, 50)}"`).join('; ');
    add('code-block', `code block ${index + 1} scrolls, ${pre.scrollWidth}px in ${pre.clientWidth}px, ` +
        `${fit} characters fit a line; ${which || shortText(pre.textContent)}`);
  });

  for (const code of document.querySelectorAll('code')) {
    if (code.closest('pre')) continue;
    const block = blockOf(code);
    const box = contentBox(block);
    const rects = [...code.getClientRects()];
    const outside = rects.some((rect) => rect.right > box.right + tolerancePx || rect.left < box.left - tolerancePx);
    if (outside) {
      add('inline-code', `\`${shortText(code.textContent)}\` runs out of its ${block.tagName.toLowerCase()} ` +
          `(${Math.round(Math.max(...rects.map((rect) => rect.right)) - box.left)}px in ${Math.round(box.right - box.left)}px)`);
    }
    const lineTops = new Set(rects.filter((rect) => rect.width > 0).map((rect) => Math.round(rect.top)));
    if (!/\s/.test(code.textContent.trim()) && lineTops.size > 1) {
      add('code-broken', `\`${shortText(code.textContent)}\` is broken across ${lineTops.size} lines`);
    }
  }

  document.querySelectorAll('table').forEach((table, index) => {
    const box = contentBox(blockOf(table));
    const rect = table.getBoundingClientRect();
    if (rect.right > box.right + tolerancePx || rect.left < box.left - tolerancePx) {
      const header = [...(table.rows[0]?.cells || [])].map((cell) => shortText(cell.textContent, 20));
      add('table', `table ${index + 1} (${header.join(' | ')}) is ${Math.round(rect.width)}px in ${Math.round(box.right - box.left)}px`);
    }
  });

  const links = [...document.querySelectorAll('a[href]')].map((a) => ({ href: a.href, text: shortText(a.textContent, 40) }));
  const ids = [...document.querySelectorAll('[id]')].map((element) => element.id)
    .concat([...document.querySelectorAll('a[name]')].map((element) => element.name));

  // References to a section, in the words of a block's text: the heading
  // they name must be on the page, on the side they say. A reference that
  // is a link is the link's: its anchor is checked with the links.
  const normal = (text) => text.toLowerCase().replace(/[’‘]/g, "'").replace(/["“”]/g, '').replace(/\s+/g, ' ').trim();
  const headings = [...document.querySelectorAll('h1, h2, h3, h4, h5, h6')].map((heading) => ({ heading, text: normal(heading.textContent) }));
  const side = (block, heading) => (block.compareDocumentPosition(heading) & Node.DOCUMENT_POSITION_FOLLOWING ? 'below' : 'above');
  // The block's text, and where each link's text ends (with the link) and
  // starts in it.
  const textOf = (block) => {
    let text = '';
    const ends = new Map();
    const starts = [];
    const walk = (node) => {
      if (node.nodeType === Node.TEXT_NODE) {
        text += node.data;
        return;
      }
      const isLink = node.nodeName === 'A' && node.hasAttribute('href');
      if (isLink) starts.push(text.length);
      node.childNodes.forEach(walk);
      if (isLink) ends.set(text.length, node);
    };
    walk(block);
    return { text, ends, starts };
  };
  const endsWithWords = (name, words) => name === words ||
    (name.endsWith(words) && !/[a-z0-9]/.test(name.charAt(name.length - words.length - 1)));
  const referenceForms = [
    // "X (below)", "X (see above)": X is what comes before.
    { pattern: /\((?:see )?(below|above)\)/g, name: (text, match) => text.slice(0, match.index) },
    // "(X, below)": X is what the parenthesis holds.
    {
      pattern: /,\s*(below|above)\)/g,
      name: (text, match) => text.slice(text.lastIndexOf('(', match.index) + 1, match.index),
    },
    // "\"X\" below"
    { pattern: /["“]([^"”]+)["”]\s+(below|above)\b/g, name: (text, match) => match[1], exact: true },
  ];
  for (const block of document.querySelectorAll('p, li, td, th, dd, blockquote')) {
    if ([...block.children].some((child) => ['P', 'UL', 'OL', 'TABLE'].includes(child.tagName))) continue;
    const { text, ends, starts } = textOf(block);
    for (const form of referenceForms) {
      for (const match of text.matchAll(form.pattern)) {
        const before = form.name(text, match);
        const said = match[match.length - 1];
        const nameEnd = match.index - (text.slice(0, match.index).length - text.slice(0, match.index).trimEnd().length);
        const reference = shortText(form.exact ? match[0] : `${before.slice(-50)}${match[0]}`.trim());
        const link = form.exact ? null : ends.get(nameEnd);
        if (link) {
          // A link within the page goes to the side it says.
          const target = link.hash && link.pathname === location.pathname &&
            document.getElementById(decodeURIComponent(link.hash.slice(1)));
          if (target && side(block, target) !== said) add('reference', `"${reference}" goes to a heading that is not ${said}`);
          continue;
        }
        const name = normal(before);
        const named = headings.filter(({ text: words }) => (form.exact ? name === words : endsWithWords(name, words)));
        if (named.length === 0) {
          add('reference', `"${reference}" names no heading of the page`);
        } else if (!named.some(({ heading }) => side(block, heading) === said)) {
          add('reference', `"${reference}" names "${shortText(named[0].heading.textContent, 40)}", which is not ${said}`);
        }
      }
    }
    // "see the section X", "the section \"X\"": X starts with a heading's words.
    for (const match of text.matchAll(/\bthe section\s+(?!below|above)/gi)) {
      const after = match.index + match[0].length;
      if (starts.includes(after)) continue;
      const rest = normal(text.slice(after));
      if (!headings.some(({ text: words }) => rest === words || (rest.startsWith(words) && !/[a-z0-9]/.test(rest.charAt(words.length))))) {
        add('reference', `"${shortText(text.slice(match.index), 60)}" names no heading of the page`);
      }
    }
  }
  return { findings, links, ids, codeLine, title: document.title };
}

async function main() {
  const args = process.argv.slice(2);
  let screenshots = null;
  if (args[0] === '--screenshots') {
    screenshots = args[1];
    args.splice(0, 2);
  }
  if (args.length === 0 || screenshots === undefined) usage();
  const pages = args.map((page) => path.resolve(page));
  for (const page of pages) {
    if (!fs.existsSync(page)) {
      console.error(`render.cjs: no page ${page}`);
      process.exit(2);
    }
  }
  const executablePath = chromiumOnPath();
  if (!executablePath) {
    console.error('render.cjs: no chromium on PATH (bash scripts/setup.sh installs it)');
    process.exit(2);
  }
  if (screenshots) fs.mkdirSync(screenshots, { recursive: true });

  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvane-render-'));
  const flags = ['--headless', '--no-first-run', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-quic', '--disable-extensions', '--mute-audio',
    `--user-data-dir=${profile}`];
  // Chromium's sandbox refuses to start as root; anyone else keeps it.
  if (process.getuid?.() === 0) flags.push('--no-sandbox');
  let browser = null;
  const watchdog = setTimeout(() => {
    console.error(`render.cjs: not done after ${kRunTimeoutMs / 1000} s`);
    if (browser) browser.process()?.kill('SIGKILL');
    process.exit(2);
  }, kRunTimeoutMs);
  let code = 0;
  try {
    browser = await puppeteer.launch({
      executablePath, ignoreDefaultArgs: true, args: flags, pipe: true, timeout: kLaunchTimeoutMs,
      defaultViewport: kViewport, protocolTimeout: kPageTimeoutMs,
    });
    const tab = await browser.newPage();
    tab.setDefaultTimeout(kPageTimeoutMs);
    // Offline: a page of the folder loads nothing from elsewhere.
    await tab.setRequestInterception(true);
    tab.on('request', (request) => (request.url().startsWith('file:') ? request.continue() : request.abort()));
    // What each page said, kept for the links into it.
    const read = new Map();
    const load = async (file) => {
      await tab.goto(pathToFileURL(file).href, { waitUntil: 'load' });
      read.set(file, await tab.evaluate(readPage, kTolerancePx));
      return read.get(file);
    };
    let findings = 0;
    let codeLine = null;
    for (const page of pages) {
      const name = path.basename(page);
      const said = await load(page);
      if (said.codeLine && (!codeLine || said.codeLine.fit < codeLine.fit)) codeLine = said.codeLine;
      if (screenshots) {
        await tab.screenshot({ path: path.join(screenshots, name.replace(/\.html$/, '.png')), fullPage: true });
      }
      const pageFindings = [...said.findings];
      for (const { href, text } of said.links) {
        const url = new URL(href);
        if (url.protocol === 'https:') continue;  // outside the folder: not followed offline
        if (url.protocol !== 'file:') {
          pageFindings.push({ check: 'link', what: `"${text}" goes to ${href}, neither a file of the folder nor https` });
          continue;
        }
        const target = fileURLToPath(new URL(url.pathname, url));
        if (!fs.existsSync(target) || !fs.statSync(target).isFile()) {
          pageFindings.push({ check: 'link', what: `"${text}" goes to ${path.basename(target)}, which is not beside it` });
          continue;
        }
        const anchor = decodeURIComponent(url.hash.slice(1));
        if (anchor && !(read.get(target) || await load(target)).ids.includes(anchor)) {
          pageFindings.push({ check: 'anchor', what: `"${text}" goes to #${anchor}, which ${path.basename(target)} does not hold` });
        }
      }
      for (const { check, what } of pageFindings) console.log(`${name}: ${check}: ${what}`);
      if (pageFindings.length === 0) console.log(`${name}: holds`);
      findings += pageFindings.length;
    }
    if (codeLine) {
      console.log(`code blocks at ${kViewport.width} CSS px: ${codeLine.fit} characters a line at most ` +
                  `(${codeLine.fontSize} monospace, ${codeLine.characterWidth.toFixed(2)}px a character)`);
    }
    code = findings > 0 ? 1 : 0;
  } catch (error) {
    console.error(`render.cjs: ${error.message}`);
    code = 2;
  } finally {
    if (browser) await browser.close().catch(() => browser.process()?.kill('SIGKILL'));
    fs.rmSync(profile, { recursive: true, force: true });
    clearTimeout(watchdog);
  }
  process.exit(code);
}

main();

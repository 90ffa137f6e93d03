#!/usr/bin/env node
// Lays out the TextMate grammars Zorvik ships, from the pinned grammar package:
//   <share>/grammars/<id>.json       each grammar, byte for byte as the package has it
//   <share>/grammars/manifest.json   what the grammar catalog and the language table read
//   <share>/licenses/LICENSE-TextMate-Grammatiken.txt   the licence texts of all of them
// The selection and the language-table fields are ours (Resources/grammars/languages.json);
// source, revision and licence of each grammar come from the package's records, copyright lines
// and licence text from its NOTICE section. A grammar under a licence outside the accepted set, or
// without a NOTICE section, fails the run and so the build.
//
//   node scripts/grammars/assemble.mjs <Resources/grammars> <share folder>
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const acceptedLicences = new Set(['MIT', 'Apache-2.0', 'BSD-2-Clause', 'BSD-3-Clause', 'ISC']);
const listFields = ['extensions', 'fileNames', 'fileNamePatterns', 'shebangs', 'injectTo'];

class AssemblyError extends Error {}
const fail = (message) => {
  throw new AssemblyError(message);
};

function readJSON(file) {
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (error) {
    fail(`${file}: ${error.code === 'ENOENT' ? 'missing' : error.message}`);
  }
  try {
    return JSON.parse(text);
  } catch (error) {
    fail(`${file}: not JSON (${error.message})`);
  }
}

// Our table: one entry per shipped grammar, in manifest order.
function readLanguages(file) {
  const table = readJSON(file);
  if (!table || !Array.isArray(table.grammars)) fail(`${file}: no "grammars" array`);
  const seen = new Set();
  return table.grammars.map((entry, index) => {
    const where = `${file}: grammars[${index}]`;
    if (!entry || typeof entry !== 'object' || Array.isArray(entry)) fail(`${where}: not an object`);
    if (typeof entry.id !== 'string' || !/^[a-z0-9][a-z0-9.+-]*$/.test(entry.id)) fail(`${where}: no valid "id"`);
    if (seen.has(entry.id)) fail(`${where}: "${entry.id}" is listed twice`);
    seen.add(entry.id);
    for (const field of listFields) {
      const value = entry[field];
      if (!Array.isArray(value) || !value.every((item) => typeof item === 'string' && item !== ''))
        fail(`${where} (${entry.id}): "${field}" must be an array of non-empty strings`);
    }
    if (entry.firstLinePrefix !== undefined && (typeof entry.firstLinePrefix !== 'string' || entry.firstLinePrefix === ''))
      fail(`${where} (${entry.id}): "firstLinePrefix" must be a non-empty string when given`);
    const known = new Set(['id', 'firstLinePrefix', ...listFields]);
    for (const key of Object.keys(entry)) if (!known.has(key)) fail(`${where} (${entry.id}): unknown key "${key}"`);
    return entry;
  });
}

// The NOTICE file: sections that each start with a line of "=" and hold "Files:", "License:" and
// "SPDX:" lines, a line of "-", then the licence text. Returns a map from grammar file name to
// its section.
function readNotice(file) {
  const text = fs.readFileSync(file, 'utf8').replace(/\r\n/g, '\n');
  const sections = new Map();
  for (const chunk of text.split(/^=+\n(?=Files:)/m).slice(1)) {
    const dashes = chunk.search(/^-+\n/m);
    if (dashes < 0) fail(`${file}: a section without its licence text`);
    const head = chunk.slice(0, dashes);
    const body = chunk.slice(dashes).replace(/^-+\n/, '').trim();
    const files = /^Files:\s*(.*)$/m.exec(head);
    const spdx = /^SPDX:\s*(.*)$/m.exec(head);
    if (!files) fail(`${file}: a section without "Files:"`);
    const section = {
      files: files[1].split(',').map((name) => name.trim()).filter(Boolean),
      spdx: spdx ? spdx[1].trim() : '',
      text: body,
      copyright: body
        .split('\n')
        .map((line) => line.trim())
        // "Copyright (c) …", "Copyright 2017 …", "(c) 2017 …", "© …"; not the licences' own
        // wording ("copyright license to …") nor their templates ("Copyright [yyyy] …").
        .filter((line) => /^(copyright\s+(\(c\)|©|\d{4})|\(c\)\s*\d{4}|©)/i.test(line) && !/[[{]yyyy[\]}]/i.test(line)),
    };
    for (const name of section.files) sections.set(name, section);
  }
  return sections;
}

function sha256(bytes) {
  return createHash('sha256').update(bytes).digest('hex');
}

// Writes the file only when its bytes change, so that what depends on it is not rebuilt.
function writeIfChanged(file, bytes) {
  try {
    if (fs.readFileSync(file).equals(bytes)) return;
  } catch {
    // not there yet
  }
  fs.writeFileSync(file, bytes);
}

async function assemble(resources, share) {
  const pin = readJSON(path.join(resources, 'package.json'));
  const pinned = pin.dependencies && pin.dependencies['tm-grammars'];
  if (typeof pinned !== 'string') fail(`${resources}/package.json: no pinned tm-grammars`);
  const packageDir = path.join(resources, 'node_modules', 'tm-grammars');
  if (!fs.existsSync(path.join(packageDir, 'package.json')))
    fail(`tm-grammars is not installed in ${resources}/node_modules: run scripts/bootstrap`);
  const installed = readJSON(path.join(packageDir, 'package.json'));
  if (installed.version !== pinned)
    fail(`tm-grammars ${installed.version} is installed, ${pinned} is pinned: run scripts/bootstrap`);
  const packageName = `tm-grammars ${installed.version}`;

  const { grammars, injections } = await import(pathToFileURL(path.join(packageDir, 'index.js')).href);
  const records = new Map([...grammars, ...injections].map((record) => [record.name, record]));
  const notice = readNotice(path.join(packageDir, 'NOTICE'));
  const languages = readLanguages(path.join(resources, 'languages.json'));

  const problems = [];
  const shipped = [];
  for (const language of languages) {
    const id = language.id;
    const record = records.get(id);
    if (!record) {
      problems.push(`${id}: not in ${packageName}`);
      continue;
    }
    const section = notice.get(`${id}.json`);
    if (!section) problems.push(`${id}: no NOTICE section in ${packageName}`);
    if (!acceptedLicences.has(record.license)) problems.push(`${id}: licence ${record.license ?? '(none stated)'} is not accepted`);
    else if (section && section.spdx !== record.license)
      problems.push(`${id}: the records say ${record.license}, the NOTICE section says ${section.spdx}`);
    if (typeof record.source !== 'string' || typeof record.sha !== 'string') problems.push(`${id}: no source or revision recorded`);
    const bytes = fs.readFileSync(path.join(packageDir, 'grammars', `${id}.json`));
    let grammar;
    try {
      grammar = JSON.parse(bytes.toString('utf8'));
    } catch (error) {
      problems.push(`${id}: grammar file is not JSON (${error.message})`);
      continue;
    }
    if (grammar.scopeName !== record.scopeName)
      problems.push(`${id}: the file's scope ${grammar.scopeName} differs from the recorded ${record.scopeName}`);
    shipped.push({ language, record, section, bytes });
  }
  if (problems.length) fail(`the shipped grammars are not usable:\n  ${problems.join('\n  ')}`);

  const grammarDir = path.join(share, 'grammars');
  const licenceDir = path.join(share, 'licenses');
  fs.mkdirSync(grammarDir, { recursive: true });
  fs.mkdirSync(licenceDir, { recursive: true });
  const wanted = new Set(['manifest.json', ...shipped.map(({ language }) => `${language.id}.json`)]);
  for (const name of fs.readdirSync(grammarDir)) if (!wanted.has(name)) fs.rmSync(path.join(grammarDir, name), { recursive: true });

  const entries = [];
  for (const { language, record, section, bytes } of shipped) {
    const file = `${language.id}.json`;
    writeIfChanged(path.join(grammarDir, file), bytes);
    const entry = {
      id: language.id,
      file,
      scopeName: record.scopeName,
      sha256: sha256(bytes),
      extensions: language.extensions,
      fileNames: language.fileNames,
      fileNamePatterns: language.fileNamePatterns,
      shebangs: language.shebangs,
    };
    if (language.firstLinePrefix !== undefined) entry.firstLinePrefix = language.firstLinePrefix;
    Object.assign(entry, {
      injectTo: language.injectTo,
      source: record.source,
      commit: record.sha,
      spdx: record.license,
      copyright: section.copyright,
      notice: section.text,
      note: `from the npm package ${packageName}`,
    });
    entries.push(entry);
  }
  writeIfChanged(path.join(grammarDir, 'manifest.json'), Buffer.from(`${JSON.stringify({ schema: 1, grammars: entries }, null, 2)}\n`));

  // One part per licence text, naming each grammar it covers with its source and revision.
  const parts = [];
  const byText = new Map();
  for (const { language, record, section } of shipped) {
    let part = byText.get(section);
    if (!part) {
      part = { section, grammars: [] };
      byText.set(section, part);
      parts.push(part);
    }
    part.grammars.push({ id: language.id, record });
  }
  const rule = '='.repeat(100);
  const lines = [
    'TextMate-Grammatiken',
    '',
    `Die Syntaxhervorhebung liest ${shipped.length} TextMate-Grammatiken aus dem npm-Paket ${packageName}.`,
    'Jede steht unten mit Quelle, Revision und Lizenz, gefolgt vom Lizenztext ihrer Urheber.',
    '',
    `Das Paket ${packageName} selbst:`,
    '',
    fs.readFileSync(path.join(packageDir, 'LICENSE'), 'utf8').trim(),
  ];
  for (const { section, grammars: covered } of parts) {
    lines.push('', rule);
    for (const { id, record } of covered) {
      lines.push(`Grammatik: ${id} (${record.scopeName})`, `  Quelle:   ${record.source}`, `  Revision: ${record.sha}`);
    }
    lines.push(`Lizenz:    ${section.spdx}`, '-'.repeat(100), section.text);
  }
  writeIfChanged(path.join(licenceDir, 'LICENSE-TextMate-Grammatiken.txt'), Buffer.from(`${lines.join('\n')}\n`));
  return shipped.length;
}

const [resources, share] = process.argv.slice(2);
if (!resources || !share) {
  console.error('usage: assemble.mjs <Resources/grammars> <share folder>');
  process.exit(2);
}
try {
  await assemble(resources, share);
} catch (error) {
  if (!(error instanceof AssemblyError)) throw error;
  console.error(`assemble.mjs: ${error.message}`);
  process.exit(1);
}

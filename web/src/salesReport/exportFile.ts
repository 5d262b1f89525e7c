// Export files: CSV rows whose text cells cannot turn into spreadsheet
// formulas, and saving a file through the desktop shell's save dialog (or as a
// download in a plain browser).
import { isDesktopShell } from '../native/bridge';
import { showSaveDialog, writeFile, writeTextFile } from '../native/shell';

export type CsvValue = string | number | null | undefined;

/** Leading characters with which a spreadsheet would read a text as a formula. */
const FORMULA_START = /^[=+\-@\t\r]/;

/**
 * One cell: empty for null or absent values, numbers as they are, texts with a
 * leading "'" when they would start a formula, quoted when they hold a quote,
 * a comma or a line break.
 */
export function csvCell(value: CsvValue): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'number') return String(value);
  const text = FORMULA_START.test(value) ? `'${value}` : value;
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

export const csvRow = (cells: readonly CsvValue[]): string => cells.map(csvCell).join(',');

function download(fileName: string, content: BlobPart, mediaType: string): void {
  const url = URL.createObjectURL(new Blob([content], { type: mediaType }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

/** Saves the text with a byte-order mark; false when the save dialog was cancelled. */
export async function saveTextExport(fileName: string, text: string): Promise<boolean> {
  const content = `\uFEFF${text}`;
  if (!isDesktopShell()) {
    download(fileName, content, 'text/csv;charset=utf-8;');
    return true;
  }
  const path = await showSaveDialog({ defaultPath: fileName, filters: [{ name: 'CSV', extensions: ['csv'] }] });
  if (!path) return false;
  await writeTextFile(path, content);
  return true;
}

/** Saves the bytes as they are; false when the save dialog was cancelled. */
export async function saveBinaryExport(fileName: string, bytes: Uint8Array, extension: string, mediaType: string): Promise<boolean> {
  if (!isDesktopShell()) {
    download(fileName, bytes as BlobPart, mediaType);
    return true;
  }
  const path = await showSaveDialog({ defaultPath: fileName, filters: [{ name: extension.toUpperCase(), extensions: [extension] }] });
  if (!path) return false;
  await writeFile(path, bytes);
  return true;
}

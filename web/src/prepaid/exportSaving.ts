// Saving an export file: through the shell's save dialog in the desktop
// shell, else as a download. A cancelled dialog is not an error: it answers false.
import { isDesktopShell } from '../native/bridge';
import { showSaveDialog, writeFile, writeTextFile } from '../native/shell';

function download(fileName: string, content: BlobPart, mediaType: string): boolean {
  const url = URL.createObjectURL(new Blob([content], { type: mediaType }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), 0);
  return true;
}

/** Saves text with a byte-order mark as a CSV file; true when written. */
export async function saveTextExport(fileName: string, text: string): Promise<boolean> {
  const content = `\uFEFF${text}`;
  if (!isDesktopShell()) return download(fileName, content, 'text/csv;charset=utf-8;');
  const path = await showSaveDialog({ defaultPath: fileName, filters: [{ name: 'CSV', extensions: ['csv'] }] });
  if (!path) return false;
  await writeTextFile(path, content);
  return true;
}

/** Saves bytes under a file name with the given extension and media type; true when written. */
export async function saveBinaryExport(fileName: string, bytes: Uint8Array, extension: string, mediaType: string): Promise<boolean> {
  if (!isDesktopShell()) return download(fileName, bytes as BlobPart, mediaType);
  const path = await showSaveDialog({ defaultPath: fileName, filters: [{ name: extension.toUpperCase(), extensions: [extension] }] });
  if (!path) return false;
  await writeFile(path, bytes);
  return true;
}

// The program's identity as the desktop shell reports it.
import { useEffect, useState } from 'react';
import { invokeNative, isDesktopShell } from './bridge';
import { isPlainObject, textOf } from '../rules/values';

/** The shell's own operation that answers {name, version, identifier}. */
export const APP_INFO_OPERATION = 'shell:app.info';

/** The application's version; fails outside the shell or when the shell does not tell. */
export async function readAppVersion(): Promise<string> {
  const info = await invokeNative(APP_INFO_OPERATION);
  const version = isPlainObject(info) ? textOf(info.version) : '';
  if (!version) throw new Error('application version unknown');
  return version;
}

/** The version shown on screens: "0.0.0" until the shell has told it (and outside the shell). */
export function useAppVersion(): string {
  const [version, setVersion] = useState('0.0.0');
  useEffect(() => {
    if (!isDesktopShell()) return;
    let active = true;
    readAppVersion().then(
      (read) => active && setVersion(read),
      () => undefined,
    );
    return () => {
      active = false;
    };
  }, []);
  return version;
}

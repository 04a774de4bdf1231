// The 0.4.0 package imports its own modules without the ".js" extension,
// which Node's ESM loader refuses; retry such imports with ".js".
import { register } from 'node:module';
register('./resolve_js.mjs', import.meta.url);

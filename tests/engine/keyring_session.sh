#!/usr/bin/env bash
# Runs the Secret Service test of the vault under its own session bus with a
# freshly unlocked keyring, in a temporary home so no real keyring is touched.
# Where the bus or the keyring cannot start, the test runs anyway and skips,
# saying why.
set -u
test_binary=$1

source "$(dirname "$0")/../support/private_home.sh"
export STELMAR_KEYRING_SESSION=1

for tool in dbus-run-session gnome-keyring-daemon secret-tool; do
  if ! command -v "$tool" >/dev/null; then
    STELMAR_KEYRING_UNAVAILABLE="$tool is not installed (scripts/setup installs it)" \
      exec "$test_binary" --gtest_filter='Keyring.*'
  fi
done

exec dbus-run-session -- sh -c '
  printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>"$XDG_RUNTIME_DIR/keyring.err"
  if ! printf probe | secret-tool store --label=probe stelmar-probe 1 2>>"$XDG_RUNTIME_DIR/keyring.err"; then
    STELMAR_KEYRING_UNAVAILABLE="the keyring did not unlock: $(tail -n 3 "$XDG_RUNTIME_DIR/keyring.err")"
    export STELMAR_KEYRING_UNAVAILABLE
  fi
  exec "$0" --gtest_filter="Keyring.*"' "$test_binary"

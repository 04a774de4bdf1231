#!/usr/bin/env bash
# Runs the widget tests that need assistive technology listening (Qt tells
# accessibility events only then) on a private X display, with a session
# bus and the accessibility bus it starts, in a temporary home. Where these
# cannot start, the tests run anyway and skip, saying why.
set -u
test_binary=$1
filter=$2

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config XDG_CACHE_HOME=$tmp/cache
export XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset AT_SPI_BUS_ADDRESS WAYLAND_DISPLAY

for tool in dbus-run-session xvfb-run gdbus; do
  if ! command -v "$tool" >/dev/null; then
    echo "a11y_session: $tool is not installed (scripts/setup installs it)" >&2
    exec "$test_binary" --gtest_filter="$filter"
  fi
done

exec dbus-run-session -- sh -c '
  # The first request starts the accessibility bus and its registry.
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.a11y.Bus.GetAddress >/dev/null 2>&1 || echo "a11y_session: no accessibility bus" >&2
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
    env QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$0" --gtest_filter="$1"' "$test_binary" "$filter"

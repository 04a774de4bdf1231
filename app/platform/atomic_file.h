#pragma once

#include <QByteArray>

#include <cstddef>
#include <optional>
#include <string>

namespace stelmar {

// Small blocking file helpers shared by the stores that own a file. Each
// throws std::runtime_error with the platform's error text on failure.

// Creates the directory that holds `path`, with its parents, when missing.
void ensureParentDirectory(const std::string& path);

// Writes `content` to `path` and flushes it to the disk. With `append` the
// file is opened for appending (created when missing); otherwise it is
// truncated. The file is closed on every path.
void writeDurably(const std::string& path, const std::string& content, bool append);

// Replaces `path` with `content` so that a crash at any moment leaves either
// the old or the new file: the content goes to `path` + ".tmp", is flushed to
// the disk, the temporary file is renamed over `path`, and the directory is
// synced so the rename itself survives a power cut. On failure the
// temporary file is removed (when possible) and the failure is passed on;
// `path` keeps its previous content.
void replaceAtomically(const std::string& path, const std::string& content);

// The content of `path`, at most `maxBytes` of it when given; none when
// there is no file. Throws, with the platform's text alone, when the file is
// there but cannot be read.
std::optional<QByteArray> readExisting(const std::string& path, std::optional<std::size_t> maxBytes = std::nullopt);

// Removes `path` when it exists; failures are ignored.
void removeQuietly(const std::string& path);

} // namespace stelmar

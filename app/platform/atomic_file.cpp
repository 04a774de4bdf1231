#include "platform/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace stelmar {

namespace {

QString qPath(const std::string& path)
{
    return QString::fromStdString(path);
}

[[noreturn]] void fail(const std::string& what, const QFile& file)
{
    throw std::runtime_error(what + ": " + file.errorString().toStdString());
}

// Flushes the directory entry of `path` to the disk: without it a power cut
// right after a rename can bring the older file back.
void syncDirectoryOf(const std::string& path)
{
#ifdef Q_OS_UNIX
    const std::string directory = QFileInfo(qPath(path)).absolutePath().toStdString();
    const int handle = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) {
        throw std::runtime_error("cannot open directory " + directory + ": " + std::strerror(errno));
    }
    // Some file systems cannot sync a directory (EINVAL): they have nothing to flush.
    const bool synced = ::fsync(handle) == 0 || errno == EINVAL;
    const int error = errno;
    ::close(handle);
    if (!synced) {
        throw std::runtime_error("cannot sync directory " + directory + ": " + std::strerror(error));
    }
#else
    (void)path;
#endif
}

} // namespace

void ensureParentDirectory(const std::string& path)
{
    const QString directory = QFileInfo(qPath(path)).absolutePath();
    if (QFileInfo(directory).isDir()) {
        return;
    }
    if (!QDir().mkpath(directory)) {
        throw std::runtime_error("cannot create directory " + directory.toStdString());
    }
}

void writeDurably(const std::string& path, const std::string& content, bool append)
{
    QFile file(qPath(path));
    const QIODevice::OpenMode mode =
        QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::Truncate);
    if (!file.open(mode)) {
        fail("cannot open " + path, file);
    }
    // QFile closes itself when it goes out of scope, also after a failure.
    const auto size = static_cast<qint64>(content.size());
    if (file.write(content.data(), size) != size) {
        fail("cannot write " + path, file);
    }
    if (!file.flush()) {
        fail("cannot flush " + path, file);
    }
#ifdef Q_OS_UNIX
    if (::fsync(file.handle()) != 0) {
        throw std::runtime_error("cannot sync " + path + ": " + std::strerror(errno));
    }
#endif
    file.close();
}

void replaceAtomically(const std::string& path, const std::string& content)
{
    const std::string temporary = path + ".tmp";
    try {
        writeDurably(temporary, content, false);
        std::error_code error;
        std::filesystem::rename(std::filesystem::path(temporary), std::filesystem::path(path), error);
        if (error) {
            throw std::runtime_error("cannot rename " + temporary + " to " + path + ": " +
                                     error.message());
        }
    } catch (...) {
        removeQuietly(temporary);
        throw;
    }
    // The new content is in place; a failure here only means it may not
    // survive a power cut yet, and is reported as such.
    syncDirectoryOf(path);
}

std::optional<QByteArray> readExisting(const std::string& path, std::optional<std::size_t> maxBytes)
{
    QFile file(qPath(path));
    if (!file.exists()) {
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(file.errorString().toStdString());
    }
    QByteArray bytes = maxBytes ? file.read(static_cast<qint64>(*maxBytes)) : file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw std::runtime_error(file.errorString().toStdString());
    }
    return bytes;
}

void removeQuietly(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(path), ignored);
}

} // namespace stelmar

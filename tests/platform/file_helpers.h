#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace stelmar::test {

inline QString q(const std::string& path)
{
    return QString::fromStdString(path);
}

inline std::string readBytes(const std::string& path)
{
    QFile file(q(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll().toStdString();
}

inline void writeBytes(const std::string& path, const std::string& bytes)
{
    QDir().mkpath(QFileInfo(q(path)).absolutePath());
    QFile file(q(path));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

inline bool exists(const std::string& path)
{
    return QFileInfo::exists(q(path));
}

// Removes a directory with everything in it.
inline void removeDirectory(const std::string& path)
{
    QDir(q(path)).removeRecursively();
}

// A directory that holds a file, so it can be neither opened as a file,
// replaced by a rename nor removed as an empty directory.
inline void makeBlockingDirectory(const std::string& path)
{
    QDir().mkpath(q(path));
    writeBytes(path + "/keep", "x");
}

// A test with a fresh temporary directory of its own.
class TemporaryDirectoryTest : public ::testing::Test {
protected:
    // `name` inside the directory.
    std::string path(const std::string& name) const { return dir_.filePath(q(name)).toStdString(); }

private:
    QTemporaryDir dir_;
};

} // namespace stelmar::test

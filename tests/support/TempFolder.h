#pragma once

#include <QDir>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace VelmTest {

/// A folder that goes with the object, and its files as strings of bytes.
class TempFolder {
public:
    std::string path(const std::string& name) const { return qPath(name).toStdString(); }
    QString qPath(const std::string& name) const { return folder_.filePath(QString::fromStdString(name)); }

    /// Returns the file's path.
    std::string write(const std::string& name, std::string_view bytes) const
    {
        std::remove(path(name).c_str()); // some file systems wait for the disk when a file is truncated
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }

    /// Empty for a missing file.
    std::string read(const std::string& name) const
    {
        std::ostringstream bytes;
        bytes << std::ifstream(path(name), std::ios::binary).rdbuf();
        return bytes.str();
    }

    /// Sorted, hidden files included.
    QStringList names() const { return QDir(folder_.path()).entryList(QDir::Files | QDir::Hidden); }

private:
    QTemporaryDir folder_;
};

} // namespace VelmTest

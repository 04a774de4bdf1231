#pragma once

#include <QString>
#include <QWidget>

namespace stelmar::test {

/// Saves a picture of `widget` as <build>/screenshots/<name>.png for people
/// to look at; never compared pixel by pixel. Returns the file written.
QString saveScreenshot(QWidget& widget, const QString& name);

} // namespace stelmar::test

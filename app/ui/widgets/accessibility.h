#pragma once

// What the kit's painted controls tell assistive technology (screen
// readers, UI automation): their role, their name, their state, and actions
// that take the same path as a click, so a toggle through assistive
// technology changes the setting and not only the picture.

#include <QtGlobal>

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

namespace stelmar::ui {

/// Registers the kit's accessibility interfaces with Qt, once per process.
/// The kit's controls call it when they are built, so every window that
/// holds one is covered.
void installKitAccessibility();

/// Tells assistive technology that a segmented control's selection moved
/// from segment `previous` to `current`.
void announceSegmentChecked(QWidget* segmented, int previous, int current);

} // namespace stelmar::ui

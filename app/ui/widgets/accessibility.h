#pragma once

// What the kit's painted controls tell assistive technology (screen
// readers, UI automation): their role, their name, their state, and actions
// that take the same path as a click, so a toggle through assistive
// technology changes the setting and not only the picture.

#include <QString>

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

namespace stelmar::ui {

/// Registers the kit's accessibility interfaces with Qt, once per process.
/// The kit's controls call it when they are built, so every window that
/// holds one is covered.
void installKitAccessibility();

/// Sets the accessible name only when it differs: every set is announced
/// as a change, and a screen reader would read an unchanged name again.
void setAccessibleNameOf(QWidget* widget, const QString& name);
/// The same for the accessible description.
void setAccessibleDescriptionOf(QWidget* widget, const QString& description);

/// Tells assistive technology that a segmented control's selection moved
/// from segment `previous` to `current`.
void announceSegmentChecked(QWidget* segmented, int previous, int current);

} // namespace stelmar::ui

#pragma once

#include <QCoroTask>

#include <string>

namespace stelmar {

/// The text of the error being handled: its what(), or a generic text.
/// Call only inside a catch block.
std::string currentErrorText();

/// Runs a task nobody waits for. Whatever it throws is logged under `owner`
/// and never reaches the event loop.
void runDetached(QCoro::Task<void> task, const char* owner);

} // namespace stelmar

#pragma once

#include <QtCore/QString>

#include <optional>

class QWidget;

// Whether the web engine can start in this process, found out before anything creates it: where
// it cannot, creating it ends the whole process. Its sandbox refuses to run as root unless it is
// switched off, and ends the process where the kernel lets it make no user namespace; without
// its helper program it stops too. The app never switches the sandbox off itself. Main thread.
namespace WebEngineCheck {

// What decides it, as the process finds it.
struct Conditions {
    // The process runs as root.
    bool root = false;
    // The sandbox is switched off: QTWEBENGINE_DISABLE_SANDBOX is set, or --no-sandbox is among
    // QTWEBENGINE_CHROMIUM_FLAGS.
    bool sandboxSwitchedOff = false;
    // The kernel lets this user make a user namespace, where the sandbox runs.
    bool userNamespaces = true;
    // The engine's helper program is there (QTWEBENGINEPROCESS_PATH, Qt's folder of helper
    // programs, or the program's own folder).
    bool helperFound = true;
};

enum class Problem { None, RunningAsRoot, NoSandbox, NoHelper };

Problem problemFor(const Conditions& conditions);
// The conditions of this process now (the user namespace is tried in a child process, and only
// when it matters).
Conditions currentConditions();
// This process's problem, found once.
Problem currentProblem();
// The problem's text for the user (the "WebViewController" table); empty for None.
QString problemText(Problem problem);

// True when pages can open. Otherwise an alert over the parent (none: the app's window) says
// why, and false.
bool canOpenPages(QWidget* alertParent);

// Tests: the conditions to judge from instead of the process's own (none: the process's again).
void setConditionsForTesting(const std::optional<Conditions>& conditions);

} // namespace WebEngineCheck

#include "Classes/WebPage/WebEngineCheck.h"

#include "Classes/Services/AlertView.h"
#include "Classes/Services/AppLog.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Shell/ZelkAppDelegate.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QLibraryInfo>

#include <cerrno>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString tableName = QStringLiteral("WebViewController");

std::optional<WebEngineCheck::Conditions>& forcedConditions() {
    static std::optional<WebEngineCheck::Conditions> conditions;
    return conditions;
}

bool sandboxSwitchedOff() {
    if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        return true;
    }
    const QStringList flags =
        qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return flags.contains(QStringLiteral("--no-sandbox"));
}

// Whether a child of this process may make a user namespace, as the sandbox's zygote will.
bool userNamespacesAllowed() {
    const pid_t child = ::fork();
    if (child < 0) {
        return true;
    }
    if (child == 0) {
        ::_exit(::unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool helperFound() {
    const QString configured = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (!configured.isEmpty()) {
        return QFileInfo(configured).isExecutable();
    }
    const QString name = QStringLiteral("/QtWebEngineProcess");
    return QFileInfo(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + name).isExecutable() ||
           QFileInfo(QCoreApplication::applicationDirPath() + name).isExecutable();
}

} // namespace

namespace WebEngineCheck {

Problem problemFor(const Conditions& conditions) {
    if (!conditions.helperFound) {
        return Problem::NoHelper;
    }
    if (conditions.sandboxSwitchedOff) {
        return Problem::None;
    }
    if (conditions.root) {
        return Problem::RunningAsRoot;
    }
    return conditions.userNamespaces ? Problem::None : Problem::NoSandbox;
}

Conditions currentConditions() {
    Conditions conditions;
    conditions.root = ::geteuid() == 0;
    conditions.sandboxSwitchedOff = sandboxSwitchedOff();
    conditions.helperFound = helperFound();
    // Only a sandbox that runs as another user than root needs the namespace.
    conditions.userNamespaces = conditions.root || conditions.sandboxSwitchedOff || userNamespacesAllowed();
    return conditions;
}

Problem currentProblem() {
    if (forcedConditions()) {
        return problemFor(*forcedConditions());
    }
    static const Problem found = problemFor(currentConditions());
    return found;
}

QString problemText(Problem problem) {
    switch (problem) {
    case Problem::None:
        return QString();
    case Problem::RunningAsRoot:
        return StringTable::text(tableName, QStringLiteral("ALERT_WEB_ENGINE_ROOT_BODY"));
    case Problem::NoSandbox:
        return StringTable::text(tableName, QStringLiteral("ALERT_WEB_ENGINE_SANDBOX_BODY"));
    case Problem::NoHelper:
        return StringTable::text(tableName, QStringLiteral("ALERT_WEB_ENGINE_HELPER_BODY"));
    }
    return QString();
}

bool canOpenPages(QWidget* alertParent) {
    const Problem problem = currentProblem();
    if (problem == Problem::None) {
        return true;
    }
    const QString text = problemText(problem);
    appLog(QStringLiteral("Web page: the web engine cannot start: ") + text);
    if (alertParent == nullptr) {
        // Over the app's window rather than alone in the middle of the screen.
        if (ZelkAppDelegate* app = ZelkAppDelegate::sharedDelegate()) {
            alertParent = app->window();
        }
    }
    AlertView* alert = AlertView::fromTable(alertParent, tableName, QStringLiteral("ALERT_WEB_ENGINE_TITLE"), text,
                                            QStringLiteral("ALERT_WEB_ENGINE_BUTTON_DISMISS"), {});
    alert->setObjectName(QStringLiteral("webEngineAlert"));
    QObject::connect(alert, &AlertView::clickedButtonAtIndex, alert, &QObject::deleteLater);
    alert->show();
    return false;
}

void setConditionsForTesting(const std::optional<Conditions>& conditions) { forcedConditions() = conditions; }

} // namespace WebEngineCheck

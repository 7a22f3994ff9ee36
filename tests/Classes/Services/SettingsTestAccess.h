#pragma once

#include "Classes/Services/SecretStore.h"
#include "Classes/Services/Settings.h"

#include <QtCore/QDir>
#include <QtCore/QStandardPaths>

#include <memory>

// Makes stores over a given file and secret store, so that each test starts from a first
// launch and can read the same file again as a later launch would.
struct SettingsTestAccess {
    static std::unique_ptr<Settings> make(const QString& filePath, std::unique_ptr<SecretStore> secrets) {
        return std::unique_ptr<Settings>(new Settings(filePath, std::move(secrets)));
    }
    // A settings file of the test's own configuration folder.
    static QString filePath(const QString& name = QStringLiteral("settings.json")) {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/zelk-test/" + name;
    }
};

/*
 * Makes an ICC file the default colour profile of a monitor through colord. setIccProfile resolves
 * the path to a local file, finds the device by the monitor's connector name, finds or imports the
 * profile, then attaches it and makes it the default. Each object must be connected before its
 * details are used, so the order of the steps matters. A failure up to the import is logged and
 * ends the call; attaching and setting the default only log theirs. The calls are synchronous and
 * share one GError slot, which has to be empty before the next use.
 */
#include "lvplatform.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <colord.h>

namespace {

// Where libcolord copies an imported profile: the user's data folder.
const QByteArray &importFolder()
{
    static const QByteArray folder = QByteArray(g_get_user_data_dir()) + "/icc/";
    return folder;
}

// Logs the failure with colord's message and clears the one error slot for the next step.
void report(const char *what, GError *&error)
{
    qWarning().noquote() << "[LvPlatform]" << what
                         << QString::fromUtf8(error ? error->message : "unknown error");
    // Also sets the caller's pointer back to null, since GLib expects an empty slot when the next
    // call reports into it.
    g_clear_error(&error);
}

// The listed profile is the same object or one colord calls equal; a missing one never is.
bool listsEqualProfile(CdDevice *device, CdProfile *profile)
{
    GPtrArray *profiles = cd_device_get_profiles(device);
    if (!profiles)
        return false;
    bool found = false;
    for (guint i = 0; i < profiles->len && !found; ++i) {
        auto *listed = static_cast<CdProfile *>(g_ptr_array_index(profiles, i));
        if (!listed)
            continue;
        if (listed == profile) {
            found = true;
            break;
        }
        GError *error = nullptr;
        // A listed profile has to be connected before its properties can be compared; one that
        // cannot connect counts as not equal.
        if (cd_profile_connect_sync(listed, nullptr, &error))
            found = cd_profile_equal(listed, profile);
        g_clear_error(&error);
    }
    g_ptr_array_unref(profiles);
    return found;
}

} // namespace

QUrl LvPlatform::iccFolderUrl()
{
    // The trailing slash matters: QUrl::resolved() replaces whatever follows the last slash, so
    // without it the last folder would be dropped from the result.
    return QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/icc/Lumivane 2/"));
}

void LvPlatform::setIccProfile(const MonitorInfoPtr &monitor, const QString &path)
{
    if (!monitor)
        return;
    // A bare file name lands in the ICC folder, while an absolute path or file URL stands for
    // itself. A URL that is not local gives an empty string and is turned away below.
    const QString file = iccFolderUrl().resolved(QUrl(path, QUrl::TolerantMode)).toLocalFile();
    if (file.isEmpty() || !QFile::exists(file)) {
        qWarning().noquote() << "[LvPlatform] Can't file icc profile:" << path;
        return;
    }

    GError *error = nullptr;
    CdClient *client = cd_client_new();
    if (!cd_client_connect_sync(client, nullptr, &error)) {
        report("failed to connect to CdClient:", error);
        g_object_unref(client);
        return;
    }

    const QByteArray connector = monitor->osMonitorID().toLocal8Bit();
    CdDevice *device = cd_client_find_device_by_property_sync(
        client, CD_DEVICE_METADATA_XRANDR_NAME, connector.constData(), nullptr, &error);
    if (!device) {
        g_clear_error(&error);
        qWarning().noquote() << "[LvPlatform] failed to find CdDevice:" << monitor->osMonitorID();
        g_object_unref(client);
        return;
    }
    if (!cd_device_connect_sync(device, nullptr, &error)) {
        report("failed to connect to CdDevice:", error);
        g_object_unref(device);
        g_object_unref(client);
        return;
    }

    // A file name colord imported before is found where it copied it.
    const QByteArray imported = importFolder() + QFileInfo(path).fileName().toLocal8Bit();
    CdProfile *profile
        = cd_client_find_profile_by_filename_sync(client, imported.constData(), nullptr, &error);
    // Not finding it is normal for a first import, so the error is dropped unlogged and the slot
    // is empty again for the import.
    g_clear_error(&error);
    if (!profile) {
        if (GFile *source = g_file_new_for_path(QFile::encodeName(file).constData())) {
            profile = cd_client_import_profile_sync(client, source, nullptr, &error);
            if (!profile)
                report(qPrintable(QStringLiteral("failed to import CdProfile: ") + file), error);
            g_object_unref(source);
        } else {
            qWarning().noquote() << "[LvPlatform] GFile not available:" << file;
        }
        if (!profile) {
            qWarning().noquote() << "[LvPlatform] failed to find CdProfile:" << path;
            g_object_unref(device);
            g_object_unref(client);
            return;
        }
    }

    if (!cd_profile_connect_sync(profile, nullptr, &error)) {
        report("failed to connect to CdProfile:", error);
    } else {
        // Attaches only a profile the device lacks. If attaching fails, the default is still
        // tried, with the slot cleared by report().
        if (!listsEqualProfile(device, profile)
            && !cd_device_add_profile_sync(
                device, CD_DEVICE_RELATION_HARD, profile, nullptr, &error))
            report("failed to add CdProfile to CdDevice:", error);
        if (!cd_device_make_profile_default_sync(device, profile, nullptr, &error))
            report("failed to set CdProfile as default:", error);
    }
    g_object_unref(profile);
    g_object_unref(device);
    g_object_unref(client);
}

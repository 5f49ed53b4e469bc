// pyralo2-cli doctor: what stands between this station and the instrument, in
// plain words. Guard values are never shown, only where they come from.
#include "AdministratorFile.h"
#include "AgilentMeters.h"
#include "CertificatePrinter.h"
#include "HidDevices.h"
#include "HidTransport.h"
#include "VGWords.h"
#include "AppPaths.h"
#include "CliCommands.h"
#include "ExtraCables.h"
#include "IniFile.h"
#include "dmComms.h"
#include "ServiceActions.h"
#include "dmGlobalData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cups/cups.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pyralo::cli {

namespace {

// One finding. Key becomes the member name in the JSON output, so it must differ between checks,
// or a later one would replace an earlier one. Text is a full sentence for the user, whichever way
// Ok turned out.
struct TCheck {
    const char* Key;
    bool Ok;
    QString Text;
};

QString GroupName(gid_t gid) {
    const group* g = ::getgrgid(gid);
    // getgrgid gives null for a group without an entry; the number then stands in for the name.
    return g ? QString::fromLocal8Bit(g->gr_name) : QString::number(gid);
}

// Asks about the groups of this running process, not the group database. A user who was just added
// to a group therefore still gets false until the next login, which is why CableCheck's advice
// ends with logging in again.
bool InGroup(gid_t gid) {
    // Tested on its own because getgroups need not include the effective group.
    if (::getegid() == gid)
        return true;
    gid_t groups[256];
    // On failure, such as more than 256 groups, this is -1; the loop then does not run and the
    // answer is false.
    const int n = ::getgroups(256, groups);
    for (int i = 0; i < n; ++i)
        if (groups[i] == gid)
            return true;
    return false;
}

// Goes from finding the port to its existence and then to access, and returns at the first answer,
// so the text names the earliest obstacle.
TCheck CableCheck(const TCliOptions& o) {
    QString port = o.Port;
    if (port.isEmpty()) {
        // This link serves only the search and ends with the block; just the port name is kept. A
        // port given with --port skips the search.
        TCommsData link;
        link.UseSerialDeviceEnumerator(SystemWithExtraCables(qEnvironmentVariable("PYRALO_EXTRA_CABLES")));
        link.FindCable();
        port = link.PortName();
        if (port.isEmpty())
            return {"cable", false, QStringLiteral("No PYRALO cable (USB 0403:6015) is plugged in.")};
    }
    // Filled by stat, which both proves that the path exists and supplies the owning group for the
    // messages below.
    struct stat node {};
    if (::stat(QFile::encodeName(port).constData(), &node) != 0)
        return {"cable", false, QStringLiteral("%1 does not exist.").arg(port)};
    // Only asks for permission and does not open the port. access() goes by the real user and
    // group, not the effective ones.
    if (::access(QFile::encodeName(port).constData(), R_OK | W_OK) == 0)
        return {"cable", true, QStringLiteral("Cable at %1; you may open it.").arg(port)};
    const QString group = GroupName(node.st_gid);
    // Separates two causes: for someone already in the group, the advice to join it would not
    // help.
    if (InGroup(node.st_gid))
        return {"cable", false, QStringLiteral("Cable at %1, but it may not be opened although you are in group "
                                               "\"%2\"; check its permissions.").arg(port, group)};
    return {"cable", false,
            QStringLiteral("Cable at %1, but you may not open it: join group \"%2\" (sudo usermod -aG %2 \"$USER\") "
                           "and log in again.").arg(port, group)};
}

// The first folder that has the file decides. Only its presence is tested, not whether udev has
// loaded it.
TCheck UdevCheck() {
    for (const char* folder : {"/etc/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d"}) {
        const QString rules = QString::fromLatin1(folder) + QStringLiteral("/60-pyralo.rules");
        if (QFileInfo::exists(rules))
            return {"udev_rules", true, QStringLiteral("udev rules installed: %1.").arg(rules)};
    }
    return {"udev_rules", false,
            QStringLiteral("The udev rules are not installed: sudo install -m 644 packaging/udev/60-pyralo.rules "
                           "/etc/udev/rules.d/ && sudo udevadm control --reload-rules && sudo udevadm trigger")};
}

TCheck ModemManagerCheck() {
    // Folders of /proc whose names start with a digit are the running processes.
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString& pid : pids) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        // The kernel ends comm with a newline, so it is trimmed before comparing. It also cuts
        // names to 15 characters, which the 12 of this one fit into. A process that ended since
        // the listing fails to open and is passed over.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "ModemManager")
            return {"modem_manager", false,
                    QStringLiteral("ModemManager is running and may probe the cable; if connecting is flaky, "
                                   "stop it (sudo systemctl stop ModemManager) or exclude the port.")};
    }
    return {"modem_manager", true, QStringLiteral("ModemManager is not running.")};
}

TCheck MetersCheck() {
    const TAgilentList list = ReadAgilentList(SystemConfigPath());
    // A missing file and a file without meters are told apart, because the user has to do
    // something different for each.
    if (!list.FileFound)
        return {"meters", false,
                QStringLiteral("No multimeter list: %1 does not exist (see the README's calibration station section).")
                    .arg(list.FileName)};
    if (list.Meters.isEmpty())
        return {"meters", false, QStringLiteral("%1 names no multimeter.").arg(list.FileName)};
    QStringList names;
    for (const TAgilent& meter : list.Meters)
        names << QStringLiteral("%1 (%2:%3)").arg(meter.SerialNumber, meter.Hostname).arg(meter.Port);
    return {"meters", true, QStringLiteral("Multimeters in %1: %2.").arg(list.FileName, names.join(QStringLiteral(", ")))};
}

// The generator: present, and whether its node may be opened (hidraw nodes belong
// to root unless the udev rules hand them to the logged-in user).
TCheck GeneratorCheck() {
    const QString spec = GeneratorTransportSpec();
    const auto devices = MakeHidEnumeratorFor(spec, VG_VENDOR_ID, VG_PRODUCT_ID)->Enumerate();
    // No value means that the listing itself failed. An empty list is a valid answer and leads to
    // the last return.
    if (!devices)
        return {"generator", false, QStringLiteral("The USB devices could not be listed.")};
    for (const THidDeviceInfo& device : *devices) {
        // The IDs are compared again here, so a listing that holds other devices does no harm. The
        // first match decides the result.
        if (device.VendorId != VG_VENDOR_ID || device.ProductId != VG_PRODUCT_ID)
            continue;
        // access() needs a plain path, so the five characters of "unix:" are cut off:
        // "unix:/tmp/vg" becomes "/tmp/vg". The messages keep the full DevicePath.
        const QByteArray node = QFile::encodeName(device.DevicePath.startsWith(QLatin1String("unix:"))
                                                      ? device.DevicePath.mid(5)
                                                      : device.DevicePath);
        if (::access(node.constData(), R_OK | W_OK) == 0)
            return {"generator", true, QStringLiteral("Voltage generator at %1; you may open it.").arg(device.DevicePath)};
        return {"generator", false,
                QStringLiteral("Voltage generator at %1, but you may not open it: install the udev rules "
                               "(see udev_rules) and plug it in again.").arg(device.DevicePath)};
    }
    return {"generator", false,
            QStringLiteral("No voltage generator (USB 07A0:1025) is plugged in; calibration asks for the voltages "
                           "by hand.")};
}

// The certificate's printout: a CUPS scheduler that answers, and its printers.
TCheck CupsCheck() {
    const QString server = QString::fromLocal8Bit(cupsServer());
    // Waits at most 5000 milliseconds, so a server that does not respond cannot hold up the other
    // checks for long.
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 5000, nullptr);
    if (!http)
        return {"cups", false,
                QStringLiteral("The CUPS scheduler at %1 does not answer: install and start it (sudo apt install cups; "
                               "sudo systemctl start cups) to print certificates.").arg(server)};
    // The connection was only a probe; the printers are asked for separately.
    httpClose(http);
    const QStringList printers = cupsPrinters();
    if (printers.isEmpty())
        return {"cups", false,
                QStringLiteral("CUPS at %1 has no printer; add one (lpadmin or the CUPS web page) to print "
                               "certificates.").arg(server)};
    return {"cups", true, QStringLiteral("CUPS at %1, printers: %2.").arg(server, printers.join(QStringLiteral(", ")))};
}

// The certificate's PDF is made by LibreOffice.
TCheck LibreOfficeCheck() {
    // Searches the PATH of this process, so the answer can differ between a login shell and a
    // service.
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        return {"libreoffice", false,
                QStringLiteral("LibreOffice (soffice) is not found; certificates get no PDF: sudo apt install "
                               "libreoffice-calc-nogui.")};
    return {"libreoffice", true, QStringLiteral("LibreOffice at %1 makes the certificates' PDF.").arg(soffice)};
}

QString GuardSource() {
    const QString path = SystemConfigPath() + QLatin1Char('/') + QLatin1String(SettingsFileName);
    const TAdministratorFile file = ReadAdministratorFile(path);
    // A missing or refused file ends here, with the reason in the second case. Only the remaining
    // state goes on to look at the content.
    switch (file.State) {
    case TAdministratorFile::asMissing:
        return QStringLiteral("built-in defaults (no %1)").arg(path);
    case TAdministratorFile::asRefused:
        return QStringLiteral("built-in defaults (%1)").arg(file.Reason);
    case TAdministratorFile::asTrusted:
        break;
    }
    // Works on the content that ReadAdministratorFile returned together with its verdict, so both
    // belong to the same reading of the file.
    const TIniFile ini(path, file.Content);
    // One of the four keys is enough to name the file as the source. The value is only tested for
    // being there and then dropped, so it cannot reach the output.
    for (const char* key : {"EraseGuard", "FactoryAccessWord", "CalibrationAccessWord", "FirmwareStartGuard"})
        if (ini.ReadString(QStringLiteral("Instrument"), QLatin1String(key)))
            return QStringLiteral("%1, section [Instrument]").arg(path);
    return QStringLiteral("built-in defaults (no [Instrument] values in %1)").arg(path);
}

} // namespace

void RunDoctor(const TCliOptions& o, const TGlobalData& settings, QTextStream& out) {
    // The checks run in the order written, and a bad result does not stop the ones after it. All
    // are finished before the first line is printed.
    const TCheck checks[] = {CableCheck(o), UdevCheck(), ModemManagerCheck(), MetersCheck(), GeneratorCheck(),
                             CupsCheck(), LibreOfficeCheck()};
    const auto level = settings.ServiceLevelWithOrigin();
    const QString guards = GuardSource();
    if (o.Json) {
        QJsonObject result;
        for (const TCheck& c : checks)
            result.insert(QLatin1String(c.Key), QJsonObject{{"ok", c.Ok}, {"text", c.Text}});
        // These three stand beside the check objects as plain values, without ok or text, since
        // they inform and do not judge.
        result.insert("service_level", static_cast<int>(level.Level));
        result.insert("service_level_source", level.Source);
        result.insert("guard_source", guards);
        out << QJsonDocument(result).toJson(QJsonDocument::Compact) << '\n';
        return;
    }
    for (const TCheck& c : checks)
        out << (c.Ok ? "ok       " : "attention") << "  " << c.Text << '\n';
    out << "info       Service level: " << level.Level << " (" << ServiceLevelName(level.Level) << "), from "
        << level.Source << ".\n";
    out << "info       Guard values: " << guards << ".\n";
}

} // namespace pyralo::cli

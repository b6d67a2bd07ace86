// lvmonctl: the monitors the layer finds, and their VCP codes.
//
//   lvmonctl [--sim FILE] [--backend sim|i2c|auto] [--resources FILE.rcc]
//            [--plugin FILE] COMMAND...
//
// Commands run in order, so "stats" can follow the reads and writes it reports:
//   list                              connector, model, serial, DDC/CI
//   get CONNECTOR CODE                "0x10 = 70/100" and the time taken
//   set CONNECTOR CODE VALUE          the value the monitor stored when it differs (clamped)
//   set CONNECTOR light VALUE         a simulated monitor's light sensor (the room, not the bus)
//   stats                             counters and trace of every channel used
//   modes CONNECTOR                   colour modes: name, code, SH code, switches that are on
//   categories CONNECTOR              the schema extension's rows by category
//   detect                            the DRM connectors: DDC bus, EDID name, DDC/CI answer
//
// With the back end i2c (--backend or LUMIVANE_MONITOR_BACKEND) only real monitors count: "list"
// and "detect" fail when none answers over DDC/CI, as "detect" does with any back end.
//
// --resources FILE.rcc registers compiled resources (model schemas) first: a regular file of at
// most 64 MiB whose offsets all stay inside it and whose names rcc could have written. --plugin
// FILE loads a package plug-in, whose model schemas are resources of its library. "modes" and
// "categories" fail when the model's schema is not loaded or is refused (so is "categories" for a
// refused extension); a schema without colour modes or extension rows is an answer (said on stderr,
// exit code 0).
//
// The bus cannot write a sensor (the orientation 0xAA): on a simulated monitor "set" changes it
// from the outside, as a person turning the monitor would.
//
// Options come before the commands: after the first command every argument is one ("-5" is a
// value). Exit codes: 0 all commands ran, 1 a monitor or its schema failed them, 2 bad input (an
// option, command, argument or file given that cannot be used); each failure is one line
// "lvmonctl: reason" on stderr. Text from outside (a monitor's names, a sim or schema file,
// the arguments) is printed with its control characters escaped: a name holding ESC [2J would
// clear the terminal.

#include "i2c/i2cbackend.h"
#include "monitorbackend.h"
#include "monitormanager.h"
#include "monitormodel.h"
#include "resourcefile.h"
#include "schemarows.h"
#include "sim/simmonitor.h"
#include "sim/simbackend.h"
#include "vcpchannel.h"
#include "xinputfile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPluginLoader>
#include <QResource>
#include <QTextStream>

#include <cstdio>

namespace {

QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

// "0x10" or "16" -> 0x10; -1 when not a value in [0, max].
int parseNumber(const QString &text, int max)
{
    bool ok = false;
    const int v = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
        ? text.mid(2).toInt(&ok, 16)
        : text.toInt(&ok, 10);
    return ok && v >= 0 && v <= max ? v : -1;
}

// Text from outside as a terminal line may hold it: control characters and the line separators
// written as C escapes (\n, \x1b, \u2028), so that a name can neither clear the terminal (ESC
// [2J) nor forge a line.
QString shown(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n')
            result += QLatin1String("\\n");
        else if (u == u'\r')
            result += QLatin1String("\\r");
        else if (u == u'\t')
            result += QLatin1String("\\t");
        else if (c.category() == QChar::Other_Control)
            result += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else if (u == 0x2028 || u == 0x2029)
            result += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        else
            result += c;
    }
    return result;
}

// The library's log lines, as the terminal takes them: they may quote a file's or a monitor's text.
void logLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QByteArray line
        = (shown(qFormatLogMessage(type, context, message)) + u'\n').toLocal8Bit();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

const char *const commandList = "list, get, set, stats, modes, categories, detect";

QString hex(int code)
{
    return QStringLiteral("0x") + QString::number(code, 16).toUpper().rightJustified(2, u'0');
}

// A colour-mode node that keeps the names of its switches that are on.
class SwitchNode : public VCPNode
{
public:
    using VCPNode::VCPNode;
    void loadExtraValues(const QXmlStreamAttributes &attributes) override
    {
        for (const QXmlStreamAttribute &a : attributes) {
            if (strToFunctionEnable(a.value().toString()) == FunctionOn)
                switchesOn.append(a.name().toString());
        }
    }
    QStringList switchesOn;
};

VCPNode *makeSwitchNode(QObject *parent, int code, int shCode, const QString &type,
    const QString &name, const QString &category)
{
    return new SwitchNode(parent, code, shCode, type, name, category);
}

// Whether the model's schema is among the loaded resources (--plugin, --resources) and reads;
// says what to load when it is not there and why it was refused when it does not read (the
// model would look like one without colour modes). With `extension`, an extension that is there
// must read too.
bool schemaLoaded(const QString &model, bool extension)
{
    const QString path = QStringLiteral(":/schema/model/") + model + QStringLiteral(".xml");
    if (!QFileInfo::exists(path)) {
        err() << "lvmonctl: the schema of model \"" << shown(model) << "\" is not loaded (no "
              << shown(path)
              << "): load the package that serves the model with --plugin FILE (the series "
                 "package: build/bin/packages/libKXPackage.so) or its schemas with --resources "
                 "FILE.rcc\n";
        return false;
    }
    QStringList paths{path};
    if (extension)
        paths.append(QStringLiteral(":/schema/model/") + model + QStringLiteral("_ext.xml"));
    for (const QString &p : std::as_const(paths)) {
        bool exists = false;
        QString error;
        SchemaRows::load(p, &exists, &error);
        if (!error.isEmpty()) {
            err() << "lvmonctl: the schema " << shown(p) << " of model \"" << shown(model)
                  << "\" is refused: " << shown(error) << '\n';
            return false;
        }
    }
    return true;
}

// Whether the real back end alone was asked for: then nothing stands in for a missing monitor.
bool realOnly()
{
    return qEnvironmentVariable("LUMIVANE_MONITOR_BACKEND").trimmed().toLower()
        == QLatin1String("i2c");
}

class Tool
{
public:
    int run(QStringList args);

private:
    bool setSimSensor(const QSharedPointer<VcpChannel> &channel, int code, int value);
    MonitorInfoPtr find(const QString &connector);
    QSharedPointer<VcpChannel> channelFor(const QString &connector);
    int setLightSensor(const QString &connector, const QString &valueText);

    // The monitors of the chosen back end, enumerated at the first command that needs them:
    // "detect" looks at the connectors alone, and no simulated monitor stands in for them.
    QList<MonitorInfoPtr> monitors();

    MonitorManager m_manager;
    bool m_enumerated = false;
    QList<QSharedPointer<VcpChannel>> m_used;
    // The tool is one caller of every channel.
    const int m_caller = 0;
};

bool Tool::setSimSensor(const QSharedPointer<VcpChannel> &channel, int code, int value)
{
    const auto sim = std::dynamic_pointer_cast<SimMonitor>(channel->device());
    if (!sim || !SimMonitor::isSensor(code))
        return false;
    sim->setValue(code, value);
    out() << hex(code) << " := " << value;
    if (const int stored = sim->value(code); stored != value)
        out() << ", stored " << stored;
    out() << "  (sensor)\n";
    out().flush();
    return true;
}

QList<MonitorInfoPtr> Tool::monitors()
{
    if (!m_enumerated) {
        m_manager.updateMonitorModel();
        m_enumerated = true;
    }
    return m_manager.getMonitorHandlers();
}

MonitorInfoPtr Tool::find(const QString &connector)
{
    const QList<MonitorInfoPtr> monitors = this->monitors();
    for (const MonitorInfoPtr &info : monitors) {
        if (info->osMonitorID() == connector)
            return info;
    }
    QStringList known;
    for (const MonitorInfoPtr &info : monitors)
        known.append(shown(info->osMonitorID()));
    err() << "lvmonctl: no monitor on connector \"" << shown(connector) << "\" (found: "
          << (known.isEmpty() ? QStringLiteral("none") : known.join(QLatin1String(", "))) << ")\n";
    return {};
}

QSharedPointer<VcpChannel> Tool::channelFor(const QString &connector)
{
    const MonitorInfoPtr info = find(connector);
    if (!info)
        return {};
    const QSharedPointer<VcpChannel> channel = MonitorBackend::channelOf(info.data());
    if (!channel) {
        err() << "lvmonctl: " << shown(connector) << " does not answer over DDC/CI\n";
        return {};
    }
    if (!m_used.contains(channel)) {
        channel->setTraceEnabled(true);
        m_used.append(channel);
    }
    return channel;
}

int Tool::setLightSensor(const QString &connector, const QString &valueText)
{
    const int value = parseNumber(valueText, 0xFFFF);
    if (value < 0) {
        err() << "lvmonctl: \"" << shown(valueText) << "\" is not a light value (0 to 0xFFFF)\n";
        return 2;
    }
    const QSharedPointer<VcpChannel> channel = channelFor(connector);
    if (!channel)
        return 1;
    const auto sim = std::dynamic_pointer_cast<SimMonitor>(channel->device());
    if (!sim) {
        err() << "lvmonctl: " << shown(connector) << " is no simulated monitor: no light to set\n";
        return 1;
    }
    sim->setValue(SimMonitor::LightSensor, value);
    out() << "light := " << value << '\n';
    return 0;
}

int Tool::run(QStringList args)
{
    while (!args.isEmpty()) {
        const QString command = args.takeFirst();
        const auto need = [&](int count) {
            if (args.size() >= count)
                return true;
            err() << "lvmonctl: " << command << " needs " << count << " arguments\n";
            return false;
        };
        if (command == QLatin1String("list")) {
            const QList<MonitorInfoPtr> monitors = this->monitors();
            bool answered = false;
            for (const MonitorInfoPtr &info : monitors) {
                out() << shown(info->osMonitorID()) << '\t' << shown(info->modelName()) << '\t'
                      << shown(info->serialNumber()) << '\t' << "DDC/CI "
                      << (info->isDdcSupported() ? "yes" : "no") << '\n';
                answered = answered || info->isDdcSupported();
            }
            if (realOnly() && !answered) {
                out().flush();
                err() << "lvmonctl: no monitor answered over DDC/CI\n";
                return 1;
            }
            if (monitors.isEmpty()) {
                err() << "lvmonctl: no monitors found\n";
                return 1;
            }
        } else if (command == QLatin1String("get")) {
            if (!need(2))
                return 2;
            const QString connector = args.takeFirst();
            const QString codeText = args.takeFirst();
            const int code = parseNumber(codeText, 0xFF);
            if (code < 0) {
                err() << "lvmonctl: \"" << shown(codeText)
                      << "\" is not a VCP code (0x00 to 0xFF)\n";
                return 2;
            }
            const QSharedPointer<VcpChannel> channel = channelFor(connector);
            if (!channel)
                return 1;
            const qint64 start = channel->nowUs();
            int current = 0;
            int maximum = 0;
            const bool ok = channel->read(&m_caller, code, &current, &maximum);
            const double ms = double(channel->nowUs() - start) / 1000.0;
            if (!ok) {
                err() << "lvmonctl: reading " << hex(code) << " from " << shown(connector)
                      << " failed after " << QString::number(ms, 'f', 1) << " ms\n";
                return 1;
            }
            out() << hex(code) << " = " << current << '/' << maximum << "  ("
                  << QString::number(ms, 'f', 1) << " ms)\n";
        } else if (command == QLatin1String("set") && args.size() >= 3
            && args.at(1) == QLatin1String("light")) {
            const QString connector = args.takeFirst();
            args.removeFirst();
            if (const int status = setLightSensor(connector, args.takeFirst()); status != 0)
                return status;
        } else if (command == QLatin1String("set")) {
            if (!need(3))
                return 2;
            const QString connector = args.takeFirst();
            const QString codeText = args.takeFirst();
            const QString valueText = args.takeFirst();
            const int code = parseNumber(codeText, 0xFF);
            const int value = parseNumber(valueText, 0xFFFF);
            if (code < 0 || value < 0) {
                err() << "lvmonctl: \"" << shown(code < 0 ? codeText : valueText)
                      << "\" is not a VCP "
                      << (code < 0 ? "code (0x00 to 0xFF)" : "value (0 to 0xFFFF)") << "\n";
                return 2;
            }
            const QSharedPointer<VcpChannel> channel = channelFor(connector);
            if (!channel)
                return 1;
            if (setSimSensor(channel, code, value))
                continue;
            const qint64 start = channel->nowUs();
            if (!channel->write(&m_caller, code, value)) {
                err() << "lvmonctl: writing " << hex(code) << " to " << shown(connector)
                      << " failed\n";
                return 1;
            }
            const double ms = double(channel->nowUs() - start) / 1000.0;
            // A monitor keeps a value above the code's maximum as that maximum: say what it
            // stored. A code that cannot be read back (a command) reports the write alone.
            int stored = 0;
            int maximum = 0;
            out() << hex(code) << " := " << value;
            if (channel->read(&m_caller, code, &stored, &maximum) && stored != value)
                out() << ", stored " << stored << " (maximum " << maximum << ')';
            out() << "  (" << QString::number(ms, 'f', 1) << " ms)\n";
        } else if (command == QLatin1String("stats")) {
            for (const QSharedPointer<VcpChannel> &channel : std::as_const(m_used)) {
                const VcpChannel::Counters c = channel->counters();
                out() << shown(channel->name()) << ": reads " << c.reads << ", writes " << c.writes
                      << ", failures " << c.failures << ", interrupted " << c.interrupted
                      << ", bus " << QString::number(double(c.busUs) / 1000.0, 'f', 1) << " ms\n";
                for (const VcpChannel::TraceEntry &e : channel->trace()) {
                    out() << "  " << (e.caller == &m_caller ? "lvmonctl" : "other") << ' '
                          << hex(e.code) << ' ' << (e.write ? 'w' : 'r') << ' ' << e.value
                          << (e.ok ? "" : " FAILED") << ' '
                          << QString::number(double(e.startUs) / 1000.0, 'f', 1) << ".."
                          << QString::number(double(e.endUs) / 1000.0, 'f', 1) << " ms\n";
                }
            }
        } else if (command == QLatin1String("detect")) {
            const auto i2c = qSharedPointerDynamicCast<I2cBackend>(MonitorBackend::real());
            const QList<I2cBackend::Connector> connectors
                = i2c ? i2c->detect() : QList<I2cBackend::Connector>();
            if (connectors.isEmpty()) {
                err() << "lvmonctl: no connected display connector found in /sys/class/drm (no DRM "
                         "driver, or nothing plugged in)\n";
                return 1;
            }
            bool answered = false;
            for (const I2cBackend::Connector &c : connectors) {
                out() << shown(c.name) << '\t'
                      << (c.busPath.isEmpty() ? QStringLiteral("no bus") : shown(c.busPath)) << '\t'
                      << (c.identity.name.isEmpty() ? QStringLiteral("(no EDID name)")
                                                    : shown(c.identity.name))
                      << '\t' << "DDC/CI " << (c.answered ? "yes" : "no") << '\n';
                answered = answered || c.answered;
            }
            if (!answered) {
                out().flush();
                err() << "lvmonctl: no monitor answered over DDC/CI\n";
                return 1;
            }
        } else if (command == QLatin1String("modes") || command == QLatin1String("categories")) {
            if (!need(1))
                return 2;
            const MonitorInfoPtr info = find(args.takeFirst());
            if (!info)
                return 1;
            // Without its schema a model would look like one without colour modes or
            // categories: that answer is only given for a schema that is there and reads.
            if (!schemaLoaded(info->modelName(), command == QLatin1String("categories")))
                return 1;
            MonitorModel model(nullptr, info, makeSwitchNode);
            if (command == QLatin1String("modes")) {
                const QList<VCPNode *> nodes = model.colorModeList();
                if (nodes.isEmpty())
                    err() << "lvmonctl: no colour modes for model \"" << shown(model.modelName())
                          << "\"\n";
                for (VCPNode *node : nodes) {
                    out() << shown(node->name()) << '\t' << hex(node->code()) << '\t'
                          << hex(node->SHCode()) << '\t'
                          << shown(static_cast<SwitchNode *>(node)->switchesOn.join(u' ')) << '\n';
                }
            } else {
                QByteArray ext;
                model.readSchemaExt([&](const QByteArray &bytes) { ext = bytes; });
                QStringList order;
                QHash<QString, QStringList> rows;
                for (const SchemaRow &row : SchemaRows::parse(ext, nullptr)) {
                    const QString category = row.text("Category");
                    if (!rows.contains(category))
                        order.append(category);
                    rows[category].append(row.text("Type") + u'=' + row.text("Value"));
                }
                if (order.isEmpty()) {
                    err() << "lvmonctl: no schema extension for model \""
                          << shown(model.modelName()) << "\"\n";
                }
                for (const QString &category : std::as_const(order))
                    out() << shown(category) << ": "
                          << shown(rows.value(category).join(QLatin1String(", "))) << '\n';
            }
        } else {
            err() << "lvmonctl: unknown command \"" << shown(command) << "\" (" << commandList
                  << ")\n";
            return 2;
        }
        out().flush();
    }
    return 0;
}

// Why the sim file cannot be used; empty when it can. It is loaded here, so that a file that does
// not give monitors is bad input, said once: the back end's line of it becomes this reason, its
// other messages pass on.
QString simFileProblem(const QString &file)
{
    XInputFile input = XInputFile::open(file, SimBackend::MaxFileBytes);
    input.readAll(SimBackend::MaxFileBytes);
    if (input.status != XInputFile::Status::Open)
        return input.reason;
    static QList<std::pair<QtMsgType, QString>> held;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &, const QString &message) {
            held.append({type, message});
        });
    const QSharedPointer<SimBackend> sim = SimBackend::forFile(file);
    qInstallMessageHandler(previous);
    const QString problem = sim->isValid() ? QString() : sim->errorString();
    const QString warning = QStringLiteral("[SimBackend] %1: %2").arg(file, problem);
    const QMessageLogContext context(nullptr, 0, nullptr, "default");
    for (const auto &[type, message] : std::as_const(held)) {
        if (problem.isEmpty() || message != warning)
            previous(type, context, message);
    }
    held.clear();
    return problem;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lvmonctl"));
    qInstallMessageHandler(logLine);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Lists monitors and reads and writes their VCP codes.\n"
        "Commands, run in order: list | get CONNECTOR CODE | set CONNECTOR CODE VALUE | stats |\n"
        "modes CONNECTOR | categories CONNECTOR | detect\n"
        "set CONNECTOR light VALUE sets a simulated monitor's light sensor.\n"
        "Options come before the commands; after the first command every argument is one.\n"
        "Exit code: 0 all commands ran; 1 a monitor or its schema failed one (none found, a read\n"
        "or write failed, a schema not loaded); 2 bad input (an option, command, argument or\n"
        "file that cannot be used). Each failure is one line \"lvmonctl: reason\" on stderr.\n"
        "Control characters of names and texts from outside are printed escaped (\\x1b)."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption simOption(QStringLiteral("sim"),
        QStringLiteral("Simulated monitors from FILE."), QStringLiteral("FILE"));
    const QCommandLineOption backendOption(QStringLiteral("backend"),
        QStringLiteral("Back end: sim, i2c or auto."), QStringLiteral("NAME"));
    const QCommandLineOption resourcesOption(QStringLiteral("resources"),
        QStringLiteral("Register compiled resources."), QStringLiteral("FILE.rcc"));
    parser.addOption(simOption);
    parser.addOption(backendOption);
    parser.addOption(resourcesOption);
    const QCommandLineOption pluginOption(QStringLiteral("plugin"),
        QStringLiteral("Load a package plug-in (its model schemas)."), QStringLiteral("FILE"));
    parser.addOption(pluginOption);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("What to do."));
    // A value may be negative ("set DP-1 0x10 -5"): it is refused as a value, not as an option.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    if (!parser.parse(QCoreApplication::arguments())) {
        QString error = parser.errorText();
        if (error.endsWith(u'.'))
            error.chop(1);
        if (!error.isEmpty())
            error[0] = error.at(0).toLower();
        err() << "lvmonctl: " << shown(error) << "; see --help\n";
        return 2;
    }
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all")))
        parser.showHelp(0);

    if (parser.isSet(simOption)) {
        qputenv("LUMIVANE_MONITOR_SIM", parser.value(simOption).toLocal8Bit());
        if (!parser.isSet(backendOption))
            qputenv("LUMIVANE_MONITOR_BACKEND", "sim");
    }
    const QStringList backends{
        QStringLiteral("sim"), QStringLiteral("i2c"), QStringLiteral("auto")};
    if (parser.isSet(backendOption) && !backends.contains(parser.value(backendOption))) {
        err() << "lvmonctl: unknown back end \"" << shown(parser.value(backendOption))
              << "\" (sim, i2c, auto)\n";
        return 2;
    }
    if (parser.isSet(backendOption))
        qputenv("LUMIVANE_MONITOR_BACKEND", parser.value(backendOption).toLocal8Bit());
    // Kept registered until exit.
    static QList<QByteArray> resourceFiles;
    for (const QString &file : parser.values(resourcesOption)) {
        QString reason;
        resourceFiles.append(ResourceFile::read(file, &reason));
        if (reason.isEmpty()
            && !QResource::registerResource(
                reinterpret_cast<const uchar *>(resourceFiles.constLast().constData()))) {
            reason = QStringLiteral("Qt refuses it");
        }
        if (!reason.isEmpty()) {
            err() << "lvmonctl: cannot register resources from \"" << shown(file)
                  << "\": " << shown(reason) << '\n';
            return 2;
        }
    }
    for (const QString &file : parser.values(pluginOption)) {
        // Loading the library registers its resources; the plug-in stays loaded until exit.
        QPluginLoader loader(QFileInfo(file).absoluteFilePath());
        if (!loader.load()) {
            err() << "lvmonctl: cannot load the plug-in \"" << shown(file)
                  << "\": " << shown(loader.errorString()) << '\n';
            return 2;
        }
    }
    if (parser.positionalArguments().isEmpty()) {
        err() << "lvmonctl: no command (" << commandList << "); see --help\n";
        return 2;
    }
    // A sim file that cannot be used would show no monitors at all, as if none were connected;
    // the real back end alone never reads it.
    const QString simFile = qEnvironmentVariable("LUMIVANE_MONITOR_SIM");
    if (!simFile.isEmpty() && !realOnly()) {
        if (const QString problem = simFileProblem(simFile); !problem.isEmpty()) {
            err() << "lvmonctl: cannot read the sim file \"" << shown(simFile)
                  << "\": " << shown(problem) << '\n';
            return 2;
        }
    }
    Tool tool;
    return tool.run(parser.positionalArguments());
}

#pragma once

#include "monitor_export.h"
#include "monitorinfo.h"
#include "vcpnode.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QScreen>
#include <QStringList>
#include <QXmlStreamAttributes>

#include <functional>
#include <memory>

class MonitorModelPrivate;

// One connected monitor: its schema, its colour-mode nodes and its VCP traffic.
//
// The schema is the resource ":/schema/model/<model>.xml" (root VCPTree, one VCPList, one VCPcode
// per row); each row of Category "Picture Mode" becomes a node through the factory, in file order,
// unless attributeConditionCheck drops it. The extension is ":/schema/model/<model>_ext.xml".
//
// When the row filter runs: the colour-mode rows are read in this constructor, where C++ calls
// MonitorModel's own attributeConditionCheck (true), before a derived model knows its firmware or
// panel name; the extension rows pass the derived attributeConditionCheck at every readSchemaExt.
//
// A model is supported when a schema exists for the model and the monitor answered VCP 0xDF over
// DDC/CI. A model that is not supported refuses every hardware call with false and makes no bus
// traffic. Getters change nothing on false. The setters' trailing int is reserved and ignored.
//
// Typed operations on the wire:
//   brightness   VCP 0x10, scaled to 0-100 by the monitor's maximum (read once when unknown)
//   volume       VCP 0x62, raw
//   mute         VCP 0x8D: 1 muted, 2 not muted
//   colour mode  VCP 0xDC = (SH code << 8) | code
//   firmware     VCP 0xC9: first byte, second byte
//   locks, HDR   no standard code: the simulator answers; a real monitor gives false and
//                isHDREnable false
//
// Threads: hardware calls may come from any thread (the model's queue, the brightness sync);
// they are serialised per monitor. isHDRChanged is emitted on the thread that changed the state.
// The screen is looked up on the model's own thread; a model made off the GUI thread has none
// until updateScreen runs on the GUI thread.
class MONITOR_EXPORT MonitorModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString modelName READ modelName CONSTANT)
    Q_PROPERTY(bool isModelSupported READ isModelSupported CONSTANT)
    Q_PROPERTY(bool isSimulated READ isSimulated CONSTANT)
    Q_PROPERTY(bool isHDR READ isHDR WRITE setHDR NOTIFY isHDRChanged)
    Q_PROPERTY(bool isHDREnable READ isHDREnable NOTIFY isHDRChanged)
    Q_PROPERTY(QScreen *screen READ screen NOTIFY screenChanged)
    Q_PROPERTY(QList<VCPNode *> colorModeList READ colorModeList CONSTANT)

public:
    using NodeCreator
        = VCPNode *(*)(QObject *, int, int, const QString &, const QString &, const QString &);

    // A null info (default construction through the meta-type system): no schema, not supported.
    // A null factory makes plain VCPNodes.
    explicit MonitorModel(
        QObject *parent = nullptr, MonitorInfoPtr info = {}, NodeCreator creator = nullptr);
    ~MonitorModel() override;

    // Whether a schema row (colour mode or extension) applies to this monitor; base: true.
    virtual bool attributeConditionCheck(const QXmlStreamAttributes &attributes);

    QString modelName() const;
    bool isModelSupported() const;
    // A simulated monitor (back end "sim"), which stands for no monitor on the desk.
    bool isSimulated() const;
    bool isHDR() const;
    // The monitor can switch HDR.
    bool isHDREnable() const;
    MonitorInfoPtr handler() const;
    // The Qt screen of this monitor, or null.
    QScreen *screen() const;
    // The colour-mode nodes in schema order; they are the model's children.
    QList<VCPNode *> colorModeList() const;

    template <typename T>
    static QList<T *> vcpnodeList_cast(const QList<VCPNode *> &nodes)
    {
        QList<T *> out;
        out.reserve(nodes.size());
        for (VCPNode *node : nodes)
            out.append(qobject_cast<T *>(node));
        return out;
    }

    QString getSerialNumber() const;
    bool getFirmwareVersion(int &first, int &second);

    bool getVCP(int code, int &value);
    bool getVCP(int code, int &current, int &maximum);
    // How many VCP reads have failed since the model was made.
    quint64 failedReads() const;
    // How many reads of `code` have succeeded since the model was made; of every code with -1.
    quint64 succeededReads(int code = -1) const;
    bool setVCP(int code, int value, int reserved = 0);

    bool getBrightness(int &value);
    bool setBrightness(int value, int reserved = 0);
    // `maximum` keeps what the caller preset.
    bool getVolume(int &value, int &maximum);
    bool setVolume(int value, int reserved = 0);
    bool getMute(bool &mute);
    bool setMute(bool mute, int reserved = 0);
    bool getColorMode(int &code, int &shCode);
    bool setColorMode(int code, int shCode, int reserved = 0);
    bool getOsdLock(bool &locked);
    bool setOsdLock(bool locked, int reserved = 0);
    bool getErpLot5Lock(bool &locked);
    bool setErpLot5Lock(bool locked, int reserved = 0);
    bool getCelLock(bool &locked);
    bool setCelLock(bool locked, int reserved = 0);
    // Switches HDR on an HDR-capable monitor; emits isHDRChanged when the state changed.
    void setHDR(bool on);
    // The screen's refresh rate in Hz; 0 without a screen.
    double getRefreshRate() const;

    // Calls `fn` with the schema extension's bytes (rows that attributeConditionCheck drops are
    // left out; empty without an extension) before returning.
    void readSchemaExt(const std::function<void(const QByteArray &)> &fn);

    // Readers of extension bytes by Category. Rows are keyed by Type; a category may have several
    // rows, the single-value readers answer its first. Values "on"/"off"; numbers decimal.
    static bool loadVCPFunctionOnOffByCategory(const QByteArray &ext, const QString &category);
    static void loadVCPFunctionsOnOffByCategory(
        const QByteArray &ext, const QString &category, QHash<QString, bool> &functions);
    static void loadVCPFunctionsOnOffByCategory(
        const QByteArray &ext, const QString &category, QMap<QString, bool> &functions);
    static bool loadVCPFunctionValueByCategory(
        const QByteArray &ext, const QString &category, int &value);
    static bool loadVCPFunctionStringByCategory(
        const QByteArray &ext, const QString &category, QString &value);
    // Appends the Type of each row of the category whose Value is "on", in file order.
    static void loadVCPFunctionsOnByCategory(
        const QByteArray &ext, const QString &category, QStringList &functions);

    // Waits `ms` longer after each write of `code` to this monitor.
    void registerVcpExtraDelay(int code, int ms);
    // True: this model's DDC/CI calls fail at once, its waits end; other models of the same
    // monitor go on. False lifts it.
    void setInterrupt(bool interrupt);
    // True: this model's reads fail at once and one in flight ends, except the reads made in a
    // WriteScope; its writes go on. False lifts it.
    void setReadInterrupt(bool interrupt);
    // Process-wide, for the program's end: as setReadInterrupt and setInterrupt for every model,
    // also one still being built (whose constructor reads the monitor). Any thread.
    static void setReadInterruptForAll(bool interrupt);
    static void setInterruptForAll(bool interrupt);
    // For a quit signal's handler (async-signal-safe): from now on, until setInterruptForAll(false)
    // lifts it, every call of every model fails at once and one in flight ends within a few
    // milliseconds, except the calls made in a WriteScope (the writes that the end still lets
    // run). The end then starts at once, even while a thread waits for a model's reads.
    static void cutForQuitSignal();
    static bool isCutForQuitSignal();

    // Marks the calling thread as running a write for as long as it lives: the reads that the
    // write needs (a read-modify-write, the brightness maximum read once) go on while reads are
    // interrupted.
    class MONITOR_EXPORT WriteScope
    {
    public:
        WriteScope();
        ~WriteScope();
        Q_DISABLE_COPY_MOVE(WriteScope)
    };
    // Whether the monitor's handle needs renewing; never with this library.
    bool handleUpdateable() const;

    // Looks the screen up again (after a screen-geometry change).
    void updateScreen();
    // Reads the monitor's HDR state again; emits isHDRChanged when it changed.
    void updateHDR();

Q_SIGNALS:
    void isHDRChanged();
    void screenChanged();

private:
    Q_DISABLE_COPY_MOVE(MonitorModel)
    std::unique_ptr<MonitorModelPrivate> const d;
};

#pragma once

#include <QObject>

class TorvelContext;

/*
 * The user's consent: the licence agreement and the collection of usage data. The application
 * context owns it and forwards its QML interface to it; the licence's accepted version is kept by
 * the licence page itself, so only the data-collection answer is stored ("dataCollectionAgreed").
 *
 * Main thread.
 */
class LvConsent : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool eulaAgreed READ eulaAgreed WRITE setEulaAgreed NOTIFY eulaAgreedChanged FINAL)
    Q_PROPERTY(bool dataCollectionAgreed READ dataCollectionAgreed WRITE setDataCollectionAgreed
            NOTIFY dataCollectionAgreedChanged FINAL)

public:
    // `settings` keeps the data-collection answer.
    explicit LvConsent(TorvelContext *settings, QObject *parent = nullptr);
    ~LvConsent() override;

    // Reads the stored answer; no signal.
    void readSettings();

    bool eulaAgreed() const;
    // Stores nothing; signals only on a change.
    void setEulaAgreed(bool agreed);
    bool dataCollectionAgreed() const;
    // Stores the answer and signals, only on a change.
    void setDataCollectionAgreed(bool agreed);

Q_SIGNALS:
    void eulaAgreedChanged();
    void dataCollectionAgreedChanged();

private:
    Q_DISABLE_COPY_MOVE(LvConsent)

    TorvelContext *const m_settings;
    bool m_eulaAgreed = false;
    bool m_dataCollectionAgreed = false;
};

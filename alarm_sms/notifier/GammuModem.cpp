/*
 * Sends text messages through an AT modem driven by libGammu. StartSMS closes any earlier
 * connection, builds a Gammu state machine from the settings, opens the port, registers the
 * send-status callback and fixes the service-centre number; EndSMS terminates and frees that
 * machine. send encodes a text as concatenated UCS-2 messages and sends them one at a time,
 * waiting after each for the network's answer. The callback stores that answer in
 * State::sendStatus, abort() sets State::aborted, and both end the wait. State holds the machine
 * and the service-centre number in Gammu's Unicode form.
 */
#include "GammuModem.h"

#include <QByteArray>
#include <QDeadlineTimer>

#include <gammu.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Gammu's Unicode text: UCS-2, big-endian, ending in two zero bytes.
using UnicodeText = std::vector<unsigned char>;

// Goes through UTF-8 because DecodeUTF8 reads UTF-8 bytes. The buffer starts zero-filled, so the
// bytes after the decoded text read as the terminator. Example: "abc" is 3 UTF-8 bytes, so the
// buffer is (3 + 2) * 2 = 10 bytes.
UnicodeText unicode(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // At most one UCS-2 unit per UTF-8 byte, and the two closing zero bytes.
    UnicodeText out(size_t(utf8.size() + 2) * 2, 0);
    DecodeUTF8(out.data(), utf8.constData(), size_t(utf8.size()));
    return out;
}

QString describe(GSM_Error error)
{
    // Gammu's own message followed by the numeric code in parentheses, for lastError().
    return QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(GSM_ErrorString(error))).arg(int(error));
}

// These are failures to open the serial device itself. StartSMS reports them as PortUnavailable
// and every other open failure as NoAnswer.
bool portError(GSM_Error error)
{
    switch (error) {
    case ERR_DEVICEOPENERROR:
    case ERR_DEVICELOCKED:
    case ERR_DEVICENOTEXIST:
    case ERR_DEVICEBUSY:
    case ERR_DEVICENOPERMISSION:
    case ERR_DEVICENODRIVER:
    case ERR_DEVICEDTRRTSERROR:
    case ERR_DEVICECHANGESPEEDERROR:
    case ERR_DEVICEPARITYERROR:
        return true;
    default:
        return false;
    }
}

// The field is released with free and refilled with strdup, so it always holds heap memory that
// free can release later.
void replace(char *&field, const QByteArray &value)
{
    std::free(field);
    field = strdup(value.constData());
}
} // namespace

struct GammuModem::State {
    GSM_StateMachine *sm = nullptr;
    UnicodeText serviceCentre;
    // The answer to the message sent last: -1 while none came, else the network's status
    // (0 = accepted). Set by Gammu's callback on the modem thread.
    std::atomic<int> sendStatus{-1};
    // Set by abort() from any thread and read by send's waiting loop; StartSMS clears it.
    std::atomic<bool> aborted{false};

    // `user` is the State that StartSMS registers with the callback; only the status is kept.
    static void onSendStatus(GSM_StateMachine *, int status, int, void *user)
    {
        static_cast<State *>(user)->sendStatus = status;
    }
};

GammuModem::GammuModem() : m(std::make_unique<State>()) {}

// EndSMS does nothing when no machine is open. It runs before `m` is destroyed, so the callback's
// State outlives the machine.
GammuModem::~GammuModem()
{
    EndSMS();
}

GammuModem::Start GammuModem::StartSMS()
{
    // Closes an earlier connection first, so a second StartSMS replaces it rather than leaving it
    // open.
    EndSMS();
    // An abort left over from an earlier operation would otherwise end the first message's wait at
    // once.
    m->aborted = false;
    const ModemSettings &s = settings();
    if (s.port.trimmed().isEmpty()) {
        setLastError(QStringLiteral("no serial port set"));
        return Start::PortUnavailable;
    }
    m->sm = GSM_AllocStateMachine();
    if (!m->sm) {
        setLastError(QStringLiteral("Gammu cannot allocate its state"));
        return Start::NoAnswer;
    }
    GSM_Config *config = GSM_GetConfig(m->sm, 0);
    // Gammu's defaults without a gammurc; this program's settings replace the connection.
    GSM_ReadConfig(nullptr, config, 0);
    replace(config->Device, s.port.trimmed().toLocal8Bit());
    // The connection name is "at" plus the speed, e.g. speed 115200 gives "at115200".
    replace(config->Connection, "at" + QByteArray::number(s.speed));
    config->Model[0] = '\0';
    config->LockDevice = FALSE;
    config->StartInfo = FALSE;
    config->SyncTime = FALSE;
    // Gammu's debug output goes to a file only when this variable names one.
    const QByteArray log = qgetenv("TARVEL_GAMMU_LOG");
    if (!log.isEmpty()) {
        std::strcpy(config->DebugLevel, "textalldate");
        replace(config->DebugFile, log);
        config->UseGlobalDebugFile = FALSE;
    }
    GSM_SetConfigNum(m->sm, 1);

    const GSM_Error opened = GSM_InitConnection(m->sm, 1);
    // On failure the machine is freed here and `sm` left null, so CheckDevice and send report "the
    // modem is not open".
    if (opened != ERR_NONE) {
        setLastError(s.port + QStringLiteral(": ") + describe(opened));
        GSM_FreeStateMachine(m->sm);
        m->sm = nullptr;
        return portError(opened) ? Start::PortUnavailable : Start::NoAnswer;
    }
    GSM_SetSendSMSStatusCallback(m->sm, &State::onSendStatus, m.get());

    // A number in the settings wins; otherwise the SIM's service centre at location 1 is read.
    if (!s.serviceCentre.trimmed().isEmpty()) {
        m->serviceCentre = unicode(s.serviceCentre.trimmed());
    } else {
        GSM_SMSC smsc;
        std::memset(&smsc, 0, sizeof smsc);
        smsc.Location = 1;
        const GSM_Error read = GSM_GetSMSC(m->sm, &smsc);
        // A failed read and an empty number both end in NoServiceCentre, and the connection is
        // closed again.
        if (read != ERR_NONE || UnicodeLength(smsc.Number) == 0) {
            setLastError(QStringLiteral("no service-centre number: ") +
                         (read != ERR_NONE ? describe(read) : QStringLiteral("the SIM holds none")));
            EndSMS();
            return Start::NoServiceCentre;
        }
        // Copies the number with its terminator: (units + 1) * 2 bytes, e.g. 28 bytes for a
        // 13-character number.
        m->serviceCentre.assign(smsc.Number, smsc.Number + (UnicodeLength(smsc.Number) + 1) * 2);
    }
    return Start::Ready;
}

bool GammuModem::CheckDevice()
{
    // The signal-quality request serves only as a probe. Its value is thrown away; only whether
    // the modem answers counts.
    if (!m->sm || !GSM_IsConnected(m->sm)) {
        setLastError(QStringLiteral("the modem is not open"));
        return false;
    }
    GSM_SignalQuality quality;
    const GSM_Error e = GSM_GetSignalQuality(m->sm, &quality);
    if (e != ERR_NONE) {
        setLastError(describe(e));
        return false;
    }
    return true;
}

void GammuModem::EndSMS()
{
    if (!m->sm)
        return;
    if (GSM_IsConnected(m->sm))
        GSM_TerminateConnection(m->sm);
    GSM_FreeStateMachine(m->sm);
    m->sm = nullptr;
}

void GammuModem::abort()
{
    m->aborted = true;
}

bool GammuModem::send(const QString &destination, const QString &text)
{
    if (!m->sm || !GSM_IsConnected(m->sm)) {
        setLastError(QStringLiteral("the modem is not open"));
        return false;
    }
    // `body` must live until encoding ends, because the entry's Buffer points into it.
    UnicodeText body = unicode(text);
    GSM_MultiPartSMSInfo info;
    GSM_ClearMultiPartSMSInfo(&info);
    // One long-text entry in UCS-2, which Gammu splits into as many linked parts as the text
    // needs.
    info.EntriesNum = 1;
    info.UnicodeCoding = TRUE;
    info.Entries[0].ID = SMS_ConcatenatedTextLong;
    info.Entries[0].Buffer = body.data();
    // Fifty messages of 3 KB each: too much for the stack.
    auto messages = std::make_unique<GSM_MultiSMSMessage>();
    const GSM_Error encoded = GSM_EncodeMultiPartSMS(GSM_GetDebug(m->sm), &info, messages.get());
    if (encoded != ERR_NONE) {
        setLastError(describe(encoded));
        return false;
    }
    const UnicodeText number = unicode(destination);
    for (int i = 0; i < messages->Number; ++i) {
        GSM_SMSMessage &sms = messages->SMS[i];
        CopyUnicodeString(sms.Number, number.data());
        sms.PDU = SMS_Submit;
        sms.SMSC.Location = 0;
        CopyUnicodeString(sms.SMSC.Number, m->serviceCentre.data());
        sms.SMSC.Validity.Format = SMS_Validity_RelativeFormat;
        sms.SMSC.Validity.Relative = SMS_VALID_Max_Time;

        // Reset before each part, so the previous part's answer is not taken for this one.
        m->sendStatus = -1;
        const GSM_Error sent = GSM_SendSMS(m->sm, &sms);
        if (sent != ERR_NONE) {
            setLastError(QStringLiteral("part %1 of %2: ").arg(i + 1).arg(messages->Number) + describe(sent));
            return false;
        }
        // The modem answers once the network has taken the message (or refused it).
        const QDeadlineTimer deadline(m_answerTimeoutMs);
        // Reads from the device until the callback sets a status, abort() is called, or
        // m_answerTimeoutMs (60000 by default) runs out.
        while (m->sendStatus == -1 && !m->aborted && !deadline.hasExpired())
            GSM_ReadDevice(m->sm, TRUE);
        const int status = m->sendStatus;
        // -1 here means a timeout or an abort; any other non-zero value is a refusal. Parts
        // already sent stay sent, and later parts are not tried.
        if (status != 0) {
            setLastError(QStringLiteral("part %1 of %2: ").arg(i + 1).arg(messages->Number) +
                         (status == -1 ? QStringLiteral("no answer from the network")
                                       : QStringLiteral("refused with status %1").arg(status)));
            return false;
        }
    }
    return true;
}

// GammuModem against the fake AT modem: what reaches the modem, checked in the PDUs.
#include "GammuModem.h"
#include "FakeAtModem.h"
#include "QtPrinters.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
// An 11-digit number; in the PDUs it appears with "86" in front.
const QString Number = QStringLiteral("13800138000");

class GammuModemTest : public ::testing::Test
{
protected:
    // Each call starts a fresh fake AT modem with the given options. The settings point at its
    // device at 115200 baud, plus an optional service centre. The start must return Ready, and
    // lastError is shown if it does not.
    void open(const QStringList &options = {}, const QString &serviceCentre = {})
    {
        fake = std::make_unique<FakeAtModem>(options);
        ASSERT_TRUE(fake->ready());
        ModemSettings s;
        s.port = fake->device();
        s.speed = 115200;
        s.serviceCentre = serviceCentre;
        modem.SMSSettings(s);
        modem.setAnswerTimeoutMs(10000);
        ASSERT_EQ(modem.StartSMS(), SmsModem::Start::Ready) << modem.lastError().toStdString();
    }
    std::unique_ptr<FakeAtModem> fake;
    GammuModem modem;
};

TEST_F(GammuModemTest, AChineseTextGoesAsUcs2ToTheNumberWithTheCountryPrefix)
{
    open();
    const QString text = QStringLiteral("2024-05-02 09:15:07 一号站 011 超标报警，超标值:12.5");
    ASSERT_TRUE(modem.SendASMS(Number, text)) << modem.lastError().toStdString();

    // The fake decodes every SMS-SUBMIT PDU it received.
    const QVector<SubmitPdu> pdus = fake->pdus();
    ASSERT_EQ(pdus.size(), 1);
    const SubmitPdu &p = pdus[0];
    ASSERT_TRUE(p.ok) << p.error.toStdString();
    EXPECT_EQ(p.to, QStringLiteral("86") + Number);
    EXPECT_EQ(p.toType, 0x91); // international
    EXPECT_EQ(p.dcs, 0x08);    // UCS-2
    EXPECT_FALSE(p.udhi);
    EXPECT_EQ(p.text, text);
    EXPECT_EQ(p.serviceCentre, QStringLiteral("8613800100500")); // read from the SIM
    EXPECT_EQ(p.serviceCentreType, 0x91);
    // The modem was told the right length of the message that followed.
    EXPECT_TRUE(fake->log().last().value(QStringLiteral("length_ok")).toBool());
    EXPECT_TRUE(fake->commands().contains(QStringLiteral("AT+CMGF=0"))); // PDU mode
}

TEST_F(GammuModemTest, ATextLongerThanOneMessageGoesAsAConcatenatedMessageWithItsEndIntact)
{
    open();
    const QString station = QStringLiteral("某某市某某区某某河流域国家地表水水质自动监测站第三号断面（下游）");
    const QString text =
        QStringLiteral("2024-05-02 09:15:07 ") + station + station + QStringLiteral(" 011 超标报警，超标值:123.456");
    // More than 70 characters, the limit of a single UCS-2 message, so the text must be split.
    ASSERT_GT(text.size(), 70);
    ASSERT_TRUE(modem.SendASMS(Number, text)) << modem.lastError().toStdString();

    const QVector<SubmitPdu> pdus = fake->pdus();
    ASSERT_GE(pdus.size(), 2);
    for (const SubmitPdu &p : pdus) {
        ASSERT_TRUE(p.ok) << p.error.toStdString();
        EXPECT_TRUE(p.udhi);
        EXPECT_EQ(p.parts, pdus.size());
        EXPECT_EQ(p.concatReference, pdus[0].concatReference);
        EXPECT_EQ(p.to, QStringLiteral("86") + Number);
        // The concatenation header takes room in each part, leaving at most 67 UCS-2 characters
        // per part.
        EXPECT_LE(p.text.size(), 67);
    }
    // joinParts rebuilds whole messages from the parts sharing one reference.
    const QVector<ReceivedMessage> messages = joinParts(pdus);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text, text);
    EXPECT_TRUE(messages[0].text.endsWith(QStringLiteral("超标值:123.456")));
}

TEST_F(GammuModemTest, TheServiceCentreOfTheSettingsComesBeforeTheSims)
{
    open({}, QStringLiteral("+8613010112500"));
    ASSERT_TRUE(modem.SendASMS(Number, QStringLiteral("测试")));
    ASSERT_EQ(fake->pdus().size(), 1);
    // The '+' of the settings' number is not part of the service centre as encoded.
    EXPECT_EQ(fake->pdus()[0].serviceCentre, QStringLiteral("8613010112500"));
}

TEST_F(GammuModemTest, AMessageTheNetworkRefusesIsNotSent)
{
    // The fake refuses only messages to this destination; a send to another number still succeeds.
    open({QStringLiteral("--refuse"), QStringLiteral("86") + Number});
    EXPECT_FALSE(modem.SendASMS(Number, QStringLiteral("测试")));
    EXPECT_FALSE(modem.lastError().isEmpty());
    EXPECT_TRUE(modem.SendASMS(QStringLiteral("13900139000"), QStringLiteral("测试")));
}

TEST_F(GammuModemTest, TheDeviceCheckAsksTheModemEveryTime)
{
    open();
    EXPECT_TRUE(modem.CheckDevice());
    // Once the fake stops answering, the check fails. It also fails after EndSMS, so the result is
    // never cached.
    fake->control(QStringLiteral("silent"));
    EXPECT_FALSE(modem.CheckDevice());
    modem.EndSMS();
    EXPECT_FALSE(modem.CheckDevice());
}

TEST(GammuModemStart, APortThatDoesNotExistIsReportedAsSuch)
{
    QTemporaryDir dir;
    GammuModem modem;
    ModemSettings s;
    // A path inside an empty temporary folder, so the port cannot exist.
    s.port = dir.filePath(QStringLiteral("ttyNone"));
    modem.SMSSettings(s);
    EXPECT_EQ(modem.StartSMS(), SmsModem::Start::PortUnavailable);
    EXPECT_TRUE(modem.lastError().contains(s.port));
    EXPECT_FALSE(modem.SendASMS(Number, QStringLiteral("测试")));
}

TEST(GammuModemStart, WithoutAServiceCentreNumberAnywhereTheStartFails)
{
    // The SIM reports no service centre and the settings give none.
    FakeAtModem fake({QStringLiteral("--no-smsc")});
    ASSERT_TRUE(fake.ready());
    GammuModem modem;
    ModemSettings s;
    s.port = fake.device();
    modem.SMSSettings(s);
    EXPECT_EQ(modem.StartSMS(), SmsModem::Start::NoServiceCentre);
}
} // namespace

#include "SmsUserMessages.h"

#include "SmsAsk.h"

void SmsUserMessages::information(const QString &text)
{
    // No parent window: the box is not tied to any form.
    SmsAsk::information(nullptr, text);
}

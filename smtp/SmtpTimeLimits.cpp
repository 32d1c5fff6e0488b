#include "smtp/SmtpTimeLimits.h"

#include "smtp/SmtpStep.h"

SmtpTimeLimits::SmtpTimeLimits()
{
    for (const SmtpStepRow& row : kSmtpSteps) {
        set(row.wait, row.limit);
    }
}

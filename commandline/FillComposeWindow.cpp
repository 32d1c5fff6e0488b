#include "commandline/FillComposeWindow.h"

#include "controls/TextBox.h"
#include "platform/forms/edit_box.h"
#include "windows/formMain.h"

QStringList fillComposeWindow(formMain& window, const ComposeFields& fields)
{
    if (!fields.to.isEmpty()) {
        window.txtTo->setText(fields.to.join(QStringLiteral(", ")));
    }
    if (fields.subject) {
        window.txtSubject->setText(*fields.subject);
    }
    if (fields.body) {
        window.txtMessage->setText(*fields.body);
    }
    // The window has no copy fields yet; say so rather than let a person believe a copy goes.
    QStringList leftOut;
    if (!fields.cc.isEmpty()) {
        leftOut.append(QStringLiteral("Cc (%1): the window has no Cc field yet; left out.")
                           .arg(fields.cc.join(QStringLiteral(", "))));
    }
    if (!fields.bcc.isEmpty()) {
        leftOut.append(QStringLiteral("Bcc (%1): the window has no Bcc field yet; left out.")
                           .arg(fields.bcc.join(QStringLiteral(", "))));
    }
    return leftOut;
}

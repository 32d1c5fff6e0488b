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
    // The copies window keeps Cc and Bcc; a command line that names none leaves them as they are.
    if (!fields.cc.isEmpty() || !fields.bcc.isEmpty()) {
        const QString separator = QStringLiteral(", ");
        window.setCopies(fields.cc.isEmpty() ? window.copiesCc() : fields.cc.join(separator),
                         fields.bcc.isEmpty() ? window.copiesBcc() : fields.bcc.join(separator));
    }
    if (!fields.attachments.isEmpty()) {
        window.addAttachments(fields.attachments);
    }
    return {};
}

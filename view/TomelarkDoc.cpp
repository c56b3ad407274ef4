/*
 * Stores the title and signals only when it really changes.
 */
#include "view/TomelarkDoc.h"

void CTomelarkDoc::SetTitle(const QString& title) {
    if (title == m_strTitle) return;
    m_strTitle = title;
    emit TitleChanged(m_strTitle);
}

// The record rules of the clinical data module: the checks run before a patient, a
// visit or a pregnancy is saved, the times of day a visit is stored with, the
// confirmation of the patient's identification on a new record, and the exclusion
// between a birth date and an estimated age. The handlers themselves are members of
// ClinicalDataModule (QrPatientBeforePost, ...), attached to the datasets when it is created.
#pragma once

#include "clinical/nidconfirmation.h"

#include <QString>

namespace tenrod {

class ClinicalDataModule;

namespace clinical {

// The warning shown when the typed identification differs from the record's.
inline constexpr const char* kNidDifferent = "N° Identification Cohort is different.";

// Asks the installed confirmation for the identification and compares what was
// typed, exactly, with the record's: `FdsReferencePatient` of QrFollowUp in
// follow-up mode, `FdsId` of QrPatient in patient mode. A difference shows the
// warning above; a cancel shows nothing. With no confirmation installed the save
// is refused with a message (the record is never saved unconfirmed).
bool ConfirmIdentification(ClinicalDataModule& data, NidMode mode);

// Installs a confirmation for the lifetime of the object, then puts back the one
// that was there.
class NidConfirmationScope
{
public:
    explicit NidConfirmationScope(INidConfirmation* confirmation)
        : m_previous(setNidConfirmation(confirmation))
    {
    }
    ~NidConfirmationScope() { setNidConfirmation(m_previous); }
    NidConfirmationScope(const NidConfirmationScope&) = delete;
    NidConfirmationScope& operator=(const NidConfirmationScope&) = delete;

private:
    INidConfirmation* m_previous;
};

} // namespace clinical

} // namespace tenrod

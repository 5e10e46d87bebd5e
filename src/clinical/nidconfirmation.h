// The identification confirmation asked before a new patient or follow-up record is
// saved: the user types the patient's cohort identification again. The data module
// asks through this interface; the interface's dialog implements it, tests script it.
#pragma once

#include <QString>

#include <optional>

namespace tenrod {

enum class NidMode { Patient, FollowUp };

class INidConfirmation
{
public:
    virtual ~INidConfirmation() = default;
    // Shows the confirmation for a record of the given kind and returns the text the
    // user typed, or nothing when the user cancelled.
    virtual std::optional<QString> askIdentification(NidMode mode) = 0;
};

// The one in use; nullptr until the interface (or a test, or a tool) installs one.
INidConfirmation* nidConfirmation();
// Installs `confirmation` (not owned) and returns the previous one.
INidConfirmation* setNidConfirmation(INidConfirmation* confirmation);

} // namespace tenrod

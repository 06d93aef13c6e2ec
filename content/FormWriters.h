#pragma once
// Writers of forms: a form with its child controls as one ".frm" resource, written by the
// engine's own record writers, with the names of its IDs for the side file beside it (the form's
// path with ".hde" appended) in the order the reader reads them.
#include <string>
#include <vector>

#include "content/ContentBuilder.h"
#include "Kernel/forms/RV_Form.h"

namespace content {

struct FormFile {
    std::string bytes;
    std::vector<ResourceID> sideIDs;
};
// The form file; ContentError when the form cannot be written.
FormFile SerializeForm(CRV_Form& form);

// Sets an existing entry to the form (its ID word becomes the entry's ID). ContentError for IDs
// the content does not hold.
void SetForm(Content& content, ResourceID id, CRV_Form& form);
ResourceID AddForm(Content& content, int group, std::string name, CRV_Form& form);

} // namespace content

#pragma once
// Where an entry's name leads, decided from the name alone: nothing below the target folder is a
// link that unpacking follows, so a "/" separated name taken literally is where it really lands.

#include <string>
#include <vector>

namespace Framework::Inner::zip_detail {

// Whether the name stays at or below the folder it is joined to.
bool StaysInside(const std::string& name);

// Links are accepted only when they point downwards: relative, no "..", at least one real name.
// Each link then resolves at least as deep as it stands, so no chain of links can lead out.
bool IsDownwardLink(const std::string& target);

// The names of a path that stays inside (StaysInside), ".." taking back the name before it.
std::vector<std::string> NamesOf(const std::string& name);

}  // namespace Framework::Inner::zip_detail

#pragma once
// Who is asking for the hot patch: the six identity values that the SDK facade reports. The
// client reads them through this narrow interface so that it does not depend on the facade; the
// launcher installs a provider backed by the facade at start, tests install their own.

#include <memory>
#include <string>

namespace CorvelHotPatchNS {

class IHotPatchIdentity {
 public:
  virtual ~IHotPatchIdentity() = default;
  virtual std::string GetCgi() = 0;             // game identifier
  virtual std::string GetPn() = 0;              // application package identifier
  virtual std::string GetOs() = 0;              // "android" on the device
  virtual std::string GetPUID() = 0;            // publisher-wide user id
  virtual std::string GetPnVersion() = 0;       // package version code, as text
  virtual std::string GetAppDistributor() = 0;
};

// Main thread. Without an installed provider every value is empty.
IHotPatchIdentity& HotPatchIdentity();
// nullptr puts back the empty provider.
void SetHotPatchIdentity(std::shared_ptr<IHotPatchIdentity> provider);

}  // namespace CorvelHotPatchNS

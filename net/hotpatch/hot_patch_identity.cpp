/*
 * Holds the process-wide identity provider, which answers with empty strings until another one is
 * installed.
 */
#include "ferry/net/hotpatch/hot_patch_identity.h"

namespace CorvelHotPatchNS {
namespace {

class EmptyIdentity : public IHotPatchIdentity {
 public:
  std::string GetCgi() override { return {}; }
  std::string GetPn() override { return {}; }
  std::string GetOs() override { return {}; }
  std::string GetPUID() override { return {}; }
  std::string GetPnVersion() override { return {}; }
  std::string GetAppDistributor() override { return {}; }
};

// Created on first use and never freed, so it outlasts static destruction. Returning the pointer
// by reference lets the setter replace it.
std::shared_ptr<IHotPatchIdentity>& Provider() {
  static auto* p = new std::shared_ptr<IHotPatchIdentity>(std::make_shared<EmptyIdentity>());
  return *p;
}

}  // namespace

IHotPatchIdentity& HotPatchIdentity() { return *Provider(); }

void SetHotPatchIdentity(std::shared_ptr<IHotPatchIdentity> provider) {
  // Null becomes an EmptyIdentity, so HotPatchIdentity can dereference without a check.
  Provider() = provider ? std::move(provider) : std::make_shared<EmptyIdentity>();
}

}  // namespace CorvelHotPatchNS

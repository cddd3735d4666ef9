#include "launch/launcher_scenes.h"

#include "launch/game_entry.h"

#include "launch/splash_screen.h"
#include "platform/engine.h"
#include "platform/ui/button.h"
#include "platform/ui/canvas_group.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"
#include "ui/flash_hint_form.h"
#include "ui/hot_update_form.h"
#include "ui/popout_hint_form.h"

namespace Framework::Inner {

using namespace ferry::platform;

namespace {

GameObject* Node(GameObject* parent, const char* name) { return GameObject::Create(name, parent); }

Text* Label(GameObject* parent, const char* name, const char* text = "") {
  Text* t = Node(parent, name)->AddComponent<Text>();
  t->text = text;
  return t;
}

GameObject* ButtonWithText(GameObject* parent, const char* name, const char* caption) {
  GameObject* b = Node(parent, name);
  b->AddComponent<Image>();
  b->AddComponent<Button>();
  Label(b, "Text", caption);
  return b;
}

void BuildStartScene() {
  GameObject* root = GameObject::Create("SplashCanvas");
  Node(root, "Splash")->AddComponent<Image>()->spriteName = "logo";
  GameObject* fail = Node(root, "InitFailUI");
  Label(Node(fail, "Bottom"), "Content");
  GameObject* loading = Node(root, "LoadingUI");
  Image* fill = Node(Node(loading, "bottom"), "fill")->AddComponent<Image>();
  fill->SetFillAmount(0);
  Label(loading, "txt");
  root->AddComponent<SplashScreen>();
}

}  // namespace

void BuildLauncherScreens() {
  // The dialog first: the other screens look their texts up through it as they are created.
  GameObject* dialog = GameObject::Create("PopoutHintForm");
  GameObject* bottom = Node(dialog, "Bottom");
  Label(bottom, "Content");
  GameObject* buttons = Node(bottom, "BtnRoot");
  ButtonWithText(buttons, "ConfirmBtn", "");
  ButtonWithText(buttons, "CancelBtn", "");
  dialog->AddComponent<PopoutHintForm>();

  GameObject* form = GameObject::Create("HotUpdateForm");
  GameObject* bg = Node(form, "Bg");
  bg->AddComponent<Image>()->spriteName = "background";
  Image* bar = Node(bg, "ProgressBar")->AddComponent<Image>();
  bar->SetFillAmount(0);
  Label(bg, "LoadingText");
  Label(bg, "Hint");
  Text* puid = Label(bg, "Puid");
  ButtonWithText(puid->gameObject(), "CopyBtn", "Copy");
  Label(Node(bg, "FunnyWords"), "FunnyWordsTxt");
  GameObject* service = ButtonWithText(bg, "CustomServiceBtn", "Customer Service");
  Node(service, "CustomServiceReddot")->AddComponent<Image>();
  form->AddComponent<HotUpdateForm>();

  GameObject* flash = GameObject::Create("FlashHintForm");
  GameObject* flashBottom = Node(flash, "Bottom");
  flashBottom->AddComponent<CanvasGroup>();
  Label(flashBottom, "Text");
  flash->AddComponent<FlashHintForm>();
}

void RegisterLauncherScenes() {
  Engine& e = Engine::Get();
  e.RegisterSceneTemplate(kStartSceneName, [](Scene&) { BuildStartScene(); });
  e.RegisterSceneTemplate(kLoadSceneName, [](Scene&) {
    BuildLauncherScreens();
    GameObject::Create("GameEntry")->AddComponent<GameEntry>();
  });
}

}  // namespace Framework::Inner

package com.mobile_sdk.core;

/** Why the game asks for one permission, shown to the player before the system prompt. */
public final class PermissionPurposeBean {
    public final String purposeTitle;
    public final String permissionName;

    public PermissionPurposeBean(String purposeTitle, String permissionName) {
        this.purposeTitle = purposeTitle;
        this.permissionName = permissionName;
    }
}

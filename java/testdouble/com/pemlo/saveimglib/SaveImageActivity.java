package com.pemlo.saveimglib;

import com.ferry.sdkdouble.Recorder;

/** The double of the gallery helper: construction and scanFile calls are recorded. */
public class SaveImageActivity {
    public SaveImageActivity() {
        Recorder.callVoid(SaveImageActivity.class, "<init>");
    }

    public void scanFile(String path, String tag) {
        Recorder.callVoid(SaveImageActivity.class, "scanFile", path, tag);
    }
}

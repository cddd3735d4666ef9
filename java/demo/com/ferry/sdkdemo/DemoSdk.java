package com.ferry.sdkdemo;

import com.ferry.engine.FerryEngine;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.util.Arrays;
import java.util.Properties;

/**
 * A friendly stand-in for the publisher's SDK on the desktop: every call is logged, the guide
 * page is agreed to at once, initialisation and logins succeed, and the identity getters answer
 * from a small configuration (demo-sdk.properties, or the file named by -Dferry.demo.config).
 * Answers go out from a separate thread, as a real SDK's callbacks do.
 */
public final class DemoSdk {
    private static final String RECEIVER = "NimboManager";
    private static final Properties config = load();

    private DemoSdk() {}

    public static void callVoid(Class<?> cls, String method, Object... args) {
        print(cls, method, args);
        switch (method) {
            case "showGuidPageView": answer("UIListener", "GuidAgree"); break;
            case "init": answer("sdkInitSuccess", ""); break;
            case "login": answer("sdkLoginSuccess", token()); break;
            case "loginWithDevice": answer("sdkLoginDeviceSuccess", token()); break;
            case "loginWithVisitor": answer("sdkLoginVisitorSuccess", token()); break;
            case "reLoginFlow": answer("reLoginFlowSuccess", token()); break;
            case "verifySessionToken": answer("verifySessionTokenSuccess", ""); break;
            case "logout": answer("sdkLogoutSuccess", ""); break;
            case "callFunction": answer("callFunctionSuccess", callFunctionAnswer(args)); break;
            default: break;
        }
    }

    public static String callString(Class<?> cls, String method, Object... args) {
        print(cls, method, args);
        String v = config.getProperty(method);
        if ("getTimeStamp".equals(method) && (v == null || v.isEmpty())) {
            return Long.toString(System.currentTimeMillis() / 1000);
        }
        return v == null || v.isEmpty() ? null : v;
    }

    public static boolean callBoolean(Class<?> cls, String method, Object... args) {
        print(cls, method, args);
        return Boolean.parseBoolean(config.getProperty(method, "false"));
    }

    public static long callLong(Class<?> cls, String method, Object... args) {
        print(cls, method, args);
        try {
            return Long.parseLong(config.getProperty(method, "0").trim());
        } catch (NumberFormatException e) {
            return 0L;
        }
    }

    private static String token() {
        return config.getProperty("currentAccessToken", "{}");
    }

    // The request is JSON text holding "callId"; the answer echoes it with an empty response.
    private static String callFunctionAnswer(Object[] args) {
        String request = args.length > 0 && args[0] != null ? args[0].toString() : "";
        String id = "";
        int key = request.indexOf("\"callId\"");
        if (key >= 0) {
            int open = request.indexOf('"', request.indexOf(':', key) + 1);
            int close = open < 0 ? -1 : request.indexOf('"', open + 1);
            if (close > open) id = request.substring(open + 1, close);
        }
        return "{\"callId\":\"" + id + "\",\"response\":\"\"}";
    }

    private static void answer(String handler, String payload) {
        Thread t = new Thread(() -> FerryEngine.sendMessage(RECEIVER, handler, payload), "demo-sdk-callback");
        t.setDaemon(true);
        t.start();
    }

    private static void print(Class<?> cls, String method, Object[] args) {
        // Credentials (passwords, codes, session tokens) stay out of the output.
        boolean secret = method.startsWith("login") || method.startsWith("link") || method.startsWith("verify")
                || method.startsWith("reset");
        String shown = secret && args.length > 0 ? "[...]" : Arrays.deepToString(args);
        // An event can carry a whole configuration; a log line says what was called.
        if (shown.length() > 240) shown = shown.substring(0, 240) + "... (" + shown.length() + " chars)]";
        FerryEngine.log(FerryEngine.INFO, "[DemoSdk] " + cls.getSimpleName() + "." + method + shown);
    }

    private static Properties load() {
        Properties p = new Properties();
        try (InputStream in = DemoSdk.class.getResourceAsStream("demo-sdk.properties")) {
            if (in != null) p.load(in);
        } catch (IOException e) {
            FerryEngine.log(FerryEngine.WARNING, "[DemoSdk] built-in configuration unreadable: " + e);
        }
        String file = System.getProperty("ferry.demo.config");
        if (file != null && !file.isEmpty()) {
            try (InputStream in = new FileInputStream(file)) {
                p.load(in);
            } catch (IOException e) {
                FerryEngine.log(FerryEngine.WARNING, "[DemoSdk] " + file + " unreadable: " + e);
            }
        }
        return p;
    }
}

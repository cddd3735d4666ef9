package com.ferry.sdkdouble;

import com.ferry.engine.FerryEngine;
import java.lang.reflect.Array;
import java.lang.reflect.Field;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;

/**
 * The test double's memory: every call of an SDK class is recorded (class, method, argument
 * values, their declared types, the calling thread) for the tests to read back, and answered as
 * a test scripted it: a return value, an exception, and messages sent to the engine from the
 * calling thread or from a new Java thread.
 * Scripts are keyed by class name and method; the class "*" matches any class.
 */
public final class Recorder {
    private static final class Reply {
        String object, handler, payload;
        boolean fromThread;
    }

    private static final class Script {
        boolean hasReturn;
        String returns;
        String throwMessage;
        final List<Reply> replies = new ArrayList<>();
    }

    private static final List<String> calls = new ArrayList<>();
    private static final List<String> initialised = new ArrayList<>();
    private static final Map<String, Script> scripts = new HashMap<>();

    private Recorder() {}

    public static synchronized void reset() {
        calls.clear();
        scripts.clear();
        initialised.clear();
    }

    /** The calls recorded since the last take, as a JSON array of {"class","method","args","types","thread"}. */
    public static synchronized String takeCalls() {
        StringBuilder b = new StringBuilder("[");
        for (int i = 0; i < calls.size(); i++) b.append(i == 0 ? "" : ",").append(calls.get(i));
        calls.clear();
        return b.append(']').toString();
    }

    /** A class of the double ran its static initialiser on the calling thread. */
    public static synchronized void initialised(Class<?> cls) {
        StringBuilder b = new StringBuilder("{\"class\":");
        quote(b, cls.getName());
        b.append(",\"thread\":");
        quote(b, Thread.currentThread().getName());
        initialised.add(b.append('}').toString());
    }

    /** The classes initialised since the last take, in order: [{"class","thread"}]. */
    public static synchronized String takeInitialised() {
        String out = "[" + String.join(",", initialised) + "]";
        initialised.clear();
        return out;
    }

    public static synchronized int callCount() {
        return calls.size();
    }

    /** The value the method returns (parsed for boolean and long methods; null allowed). */
    public static synchronized void setReturn(String cls, String method, String value) {
        Script s = script(cls, method);
        s.hasReturn = true;
        s.returns = value;
    }

    /** The method throws an IllegalStateException with this message. */
    public static synchronized void setThrow(String cls, String method, String message) {
        script(cls, method).throwMessage = message;
    }

    /** Each call of the method sends this message, in the order added. */
    public static synchronized void addReply(String cls, String method, String object, String handler, String payload,
                                             boolean fromThread) {
        Reply r = new Reply();
        r.object = object;
        r.handler = handler;
        r.payload = payload;
        r.fromThread = fromThread;
        script(cls, method).replies.add(r);
    }

    /** A spontaneous message, as the SDK sends on its own. */
    public static void send(String object, String handler, String payload, boolean fromThread) {
        if (!fromThread) {
            FerryEngine.sendMessage(object, handler, payload);
            return;
        }
        Thread t = new Thread(() -> FerryEngine.sendMessage(object, handler, payload), "sdk-double-sender");
        t.setDaemon(true);
        t.start();
    }

    /** Sends n messages from a new Java thread and waits for it; returns that thread's name. */
    public static String sendBurst(String object, String handler, int n) throws InterruptedException {
        Thread t = new Thread(() -> {
            for (int i = 0; i < n; i++) FerryEngine.sendMessage(object, handler, Integer.toString(i));
        }, "sdk-double-burst");
        t.setDaemon(true);
        t.start();
        t.join();
        return t.getName();
    }

    /** A String[] of n entries ("item0", "item1", ...), for conversion tests. */
    public static String[] makeStrings(int n) {
        String[] a = new String[n];
        for (int i = 0; i < n; i++) a[i] = "item" + i;
        return a;
    }

    // ---- used by the SDK classes ----

    public static void callVoid(Class<?> cls, String method, Object... args) {
        call(cls, method, args);
    }

    public static String callString(Class<?> cls, String method, Object... args) {
        return call(cls, method, args);
    }

    public static boolean callBoolean(Class<?> cls, String method, Object... args) {
        return Boolean.parseBoolean(call(cls, method, args));
    }

    public static long callLong(Class<?> cls, String method, Object... args) {
        String v = call(cls, method, args);
        return v == null ? 0L : Long.parseLong(v);
    }

    private static String call(Class<?> cls, String method, Object[] args) {
        String name = cls.getName();
        Script s;
        List<Reply> replies;
        synchronized (Recorder.class) {
            StringBuilder b = new StringBuilder("{\"class\":");
            json(b, name);
            b.append(",\"method\":");
            json(b, method);
            b.append(",\"args\":");
            json(b, args);
            b.append(",\"types\":");
            json(b, declaredTypes(cls, method, args.length));
            b.append(",\"thread\":");
            json(b, Thread.currentThread().getName());
            calls.add(b.append('}').toString());
            s = scripts.get(name + "#" + method);
            if (s == null) s = scripts.get("*#" + method);
            replies = s == null ? new ArrayList<>() : new ArrayList<>(s.replies);
        }
        for (Reply r : replies) send(r.object, r.handler, r.payload, r.fromThread);
        if (s != null && s.throwMessage != null) throw new IllegalStateException(s.throwMessage);
        return s != null && s.hasReturn ? s.returns : null;
    }

    // The Java types the called method declares ("String", "boolean", "HashMap",
    // "PermissionPurposeBean[]"); a null argument loses its type otherwise.
    private static String[] declaredTypes(Class<?> cls, String method, int count) {
        for (Method m : cls.getDeclaredMethods()) {
            if (!m.getName().equals(method) || m.getParameterCount() != count) continue;
            Class<?>[] p = m.getParameterTypes();
            String[] out = new String[p.length];
            for (int i = 0; i < p.length; i++) out[i] = p[i].getSimpleName();
            return out;
        }
        return new String[0];
    }

    private static Script script(String cls, String method) {
        return scripts.computeIfAbsent(cls + "#" + method, k -> new Script());
    }

    // ---- a small JSON writer for argument values ----

    static void json(StringBuilder b, Object v) {
        if (v == null) {
            b.append("null");
        } else if (v instanceof String) {
            quote(b, (String) v);
        } else if (v instanceof Boolean || v instanceof Integer || v instanceof Long) {
            b.append(v);
        } else if (v instanceof Float || v instanceof Double) {
            double d = ((Number) v).doubleValue();
            if (Double.isFinite(d)) b.append(v);
            else quote(b, v.toString());
        } else if (v instanceof Map) {
            Map<String, Object> sorted = new TreeMap<>();
            for (Map.Entry<?, ?> e : ((Map<?, ?>) v).entrySet()) sorted.put(String.valueOf(e.getKey()), e.getValue());
            b.append('{');
            boolean first = true;
            for (Map.Entry<String, Object> e : sorted.entrySet()) {
                if (!first) b.append(',');
                first = false;
                quote(b, e.getKey());
                b.append(':');
                json(b, e.getValue());
            }
            b.append('}');
        } else if (v instanceof List) {
            json(b, ((List<?>) v).toArray());
        } else if (v.getClass().isArray()) {
            b.append('[');
            for (int i = 0; i < Array.getLength(v); i++) {
                if (i > 0) b.append(',');
                json(b, Array.get(v, i));
            }
            b.append(']');
        } else {
            // Value objects: their public instance fields.
            b.append('{');
            boolean first = true;
            for (Field f : v.getClass().getFields()) {
                if (Modifier.isStatic(f.getModifiers())) continue;
                if (!first) b.append(',');
                first = false;
                quote(b, f.getName());
                b.append(':');
                try {
                    json(b, f.get(v));
                } catch (IllegalAccessException e) {
                    b.append("null");
                }
            }
            b.append('}');
        }
    }

    static void quote(StringBuilder b, String s) {
        b.append('"');
        for (int i = 0; i < s.length(); i++) {
            char c = s.charAt(i);
            switch (c) {
                case '"': b.append("\\\""); break;
                case '\\': b.append("\\\\"); break;
                case '\n': b.append("\\n"); break;
                case '\r': b.append("\\r"); break;
                case '\t': b.append("\\t"); break;
                default:
                    if (c < 0x20) b.append(String.format("\\u%04x", (int) c));
                    else b.append(c);
            }
        }
        b.append('"');
    }
}

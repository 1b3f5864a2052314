import com.quorvel.vrk.installer.core.installConfig;

import java.io.FileOutputStream;
import java.io.FileDescriptor;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CyclicBarrier;

/**
 * Calls the natives of installConfig as the installer does, from a request file
 * written by the C++ tests, and prints one result line per call.
 *
 * <p>Request lines (UTF-8): a call is the method name and its arguments separated
 * by tabs; an argument "&lt;null&gt;" is a null reference, "\\uXXXX" and "\\\\"
 * are escapes (so lone surrogates and NUL can be passed). "parallel" ... "end"
 * runs the calls in between at once, each on its own thread. "exhausted-heap"
 * runs the next call while the Java heap is full.
 *
 * <p>Result lines: "null", "text:" and the text (UTF-8, a lone surrogate as
 * \\uXXXX), "int:" and the number, or "threw:" and the exception class.
 */
public final class JniDriver {
    private static final String NULL_ARGUMENT = "<null>";

    public static void main(String[] args) throws Exception {
        PrintStream out = new PrintStream(new FileOutputStream(FileDescriptor.out), true, "UTF-8");
        List<String> lines = Files.readAllLines(Paths.get(args[0]), StandardCharsets.UTF_8);
        for (int i = 0; i < lines.size(); ++i) {
            String line = lines.get(i);
            if (line.equals("parallel")) {
                List<String> group = new ArrayList<>();
                while (!lines.get(++i).equals("end")) {
                    group.add(lines.get(i));
                }
                for (String result : callAtOnce(group)) {
                    out.println(result);
                }
            } else if (line.equals("exhausted-heap")) {
                out.println(callWithFullHeap(lines.get(++i)));
            } else {
                out.println(call(line));
            }
        }
    }

    private static String[] callAtOnce(List<String> group) throws Exception {
        String[] results = new String[group.size()];
        CyclicBarrier start = new CyclicBarrier(group.size());
        Thread[] threads = new Thread[group.size()];
        for (int t = 0; t < threads.length; ++t) {
            final int index = t;
            threads[t] = new Thread(() -> {
                try {
                    start.await();
                    results[index] = call(group.get(index));
                } catch (Exception e) {
                    results[index] = "threw:" + e.getClass().getName();
                }
            });
            threads[t].start();
        }
        for (Thread thread : threads) {
            thread.join();
        }
        return results;
    }

    // Fills the heap with ever smaller arrays until not even the smallest fits,
    // calls CreateConfigStore, then lets the arrays go. Only the native can run
    // out of memory here: the arguments are decoded before and the result is
    // described after.
    private static String callWithFullHeap(String line) {
        String[] a = arguments(line);
        if (!line.startsWith("CreateConfigStore\t")) {
            throw new IllegalArgumentException("exhausted-heap runs CreateConfigStore only");
        }
        List<Object> filler = new ArrayList<>(4096);
        String result = null;
        Throwable thrown = null;
        for (int size = 1 << 20; size > 0; ) {
            try {
                filler.add(new long[size]);
            } catch (OutOfMemoryError full) {
                size /= 2;
            }
        }
        try {
            result = installConfig.CreateConfigStore(a[0], a[1]);
        } catch (OutOfMemoryError e) {
            thrown = e;
        }
        filler.clear();
        return thrown != null ? "threw:" + thrown.getClass().getName() : describe(result);
    }

    private static String[] arguments(String line) {
        String[] fields = line.split("\t", -1);
        String[] a = new String[fields.length - 1];
        for (int i = 1; i < fields.length; ++i) {
            a[i - 1] = decode(fields[i]);
        }
        return a;
    }

    private static String call(String line) {
        String method = line.split("\t", -1)[0];
        String[] a = arguments(line);
        switch (method) {
            case "CreateSvrInstance":
                return describe(installConfig.CreateSvrInstance(a[0], a[1], a[2], a[3], a[4],
                        a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14], a[15],
                        a[16], a[17], a[18], a[19], a[20]));
            case "CreateAdmInstance":
                return describe(installConfig.CreateAdmInstance(a[0], a[1], a[2], a[3], a[4],
                        a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14], a[15],
                        a[16], a[17], a[18], a[19], a[20], a[21], a[22], a[23], a[24],
                        Boolean.parseBoolean(a[25])));
            case "CreateConfigStore":
                return describe(installConfig.CreateConfigStore(a[0], a[1]));
            case "UninstallServerInstance":
                return describe(installConfig.UninstallServerInstance(a[0], a[1]));
            case "UninstallServers":
                return describe(installConfig.UninstallServers());
            case "ChownFile":
                return describe(installConfig.ChownFile(a[0], a[1], a[2]));
            case "SNMPInstall":
                return "int:" + installConfig.SNMPInstall(a[0]);
            case "SNMPUninstall":
                return "int:" + installConfig.SNMPUninstall();
            default:
                throw new IllegalArgumentException("unknown method " + method);
        }
    }

    private static String decode(String field) {
        if (field.equals(NULL_ARGUMENT)) {
            return null;
        }
        StringBuilder text = new StringBuilder();
        for (int i = 0; i < field.length(); ++i) {
            char c = field.charAt(i);
            if (c == '\\' && field.charAt(i + 1) == 'u') {
                text.append((char) Integer.parseInt(field.substring(i + 2, i + 6), 16));
                i += 5;
            } else if (c == '\\' && field.charAt(i + 1) == '\\') {
                text.append('\\');
                ++i;
            } else {
                text.append(c);
            }
        }
        return text.toString();
    }

    private static String describe(String result) {
        if (result == null) {
            return "null";
        }
        StringBuilder line = new StringBuilder("text:");
        for (int i = 0; i < result.length(); ++i) {
            char c = result.charAt(i);
            boolean paired = Character.isHighSurrogate(c) && i + 1 < result.length()
                    && Character.isLowSurrogate(result.charAt(i + 1));
            if (paired) {
                line.append(c).append(result.charAt(++i));
            } else if (Character.isSurrogate(c) || c == '\n' || c == '\\') {
                line.append(String.format("\\u%04X", (int) c));
            } else {
                line.append(c);
            }
        }
        return line.toString();
    }
}

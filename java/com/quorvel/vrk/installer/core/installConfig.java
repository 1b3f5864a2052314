package com.quorvel.vrk.installer.core;

/**
 * The provisioning operations of Korrin Orbital 7.0, implemented natively in
 * libcarvel.so (carvel.dll on Windows).
 *
 * <p>Every method is static: the native side keeps no state in the object. The
 * String results follow one rule: null means success, otherwise the text is the
 * localized message of the failure. The natives never throw, except when the
 * virtual machine itself cannot allocate the result (OutOfMemoryError).
 * Calls from several threads are serialized inside the library.
 */
public final class installConfig {
    /** Names an absolute path of the library to load instead of java.library.path. */
    public static final String LIBRARY_PROPERTY = "carvel.library";

    static {
        String path = System.getProperty(LIBRARY_PROPERTY);
        if (path != null && !path.isEmpty()) {
            System.load(path);
        } else {
            System.loadLibrary("carvel");
        }
    }

    private installConfig() {}

    /** Creates a server instance; 21 texts, see the installer's parameter table. */
    public static native String CreateSvrInstance(String defaultLocale, String icuLib,
            String webServicesLib, String perlHome, String serverId, String port,
            String serverRoot, String domainRoot, String unused, String hostName,
            String domainName, String mailHost, String docRoot, String jmsPort, String jmsUser,
            String jmsPassword, String brokerBin, String brokerLib, String javaHome,
            String orbPort, String installConfigRoot);

    /** Creates the administration server of a domain; arguments 14 to 17 may be null. */
    public static native String CreateAdmInstance(String defaultLocale, String icuLib,
            String webServicesLib, String perlHome, String serverRoot, String hostName,
            String domainName, String domainRoot, String adminPort, String adminServerUser,
            String adminName, String adminPassword, String docRoot, String directoryUrl,
            String directoryBindDn, String directoryBindPassword, String directoryBaseDn,
            String jmsUser, String jmsPassword, String jmsPort, String brokerBin,
            String brokerLib, String javaHome, String orbPort, String installConfigRoot,
            boolean adminFlag);

    /** Creates the installer's configuration store with its two empty marker files. */
    public static native String CreateConfigStore(String configRoot, String serverRoot);

    /** Removes the registration of one instance; always null. */
    public static native String UninstallServerInstance(String serverId, String holdingDirectory);

    /** Removes the registration of every instance; always null. */
    public static native String UninstallServers();

    /** Does nothing; always null. The arguments are not read. */
    public static native String ChownFile(String path, String user, String group);

    /** Registers the SNMP sub-agent: 0 on success, 1 on failure. */
    public static native int SNMPInstall(String serverRoot);

    /** Removes the SNMP sub-agent registration: 0 on success, 1 on failure. */
    public static native int SNMPUninstall();
}

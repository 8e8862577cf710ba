/* A proxy resolver for the web engine's network process that sends requests
 * for this machine's own addresses (127.0.0.0/8, ::1, localhost) direct,
 * and asks the resolver GIO would otherwise have chosen (the desktop's
 * settings, or the proxy variables of the environment) about every other
 * address, so that the user's proxy applies there exactly as before. A
 * proxy, even a working one, would fetch its own machine's loopback, not
 * this one's.
 *
 * It is a GIO module. The shell points GIO_EXTRA_MODULES at its folder and
 * names it in GIO_USE_PROXY_RESOLVER from its very start, so that every
 * network process the engine ever starts loads it and picks it whatever
 * resolver the user named; the user's choice, if any, is passed on in
 * VANTLE_USER_PROXY_RESOLVER and asked about the other hosts. */

#include <gio/gio.h>
#include <string.h>

#define VANTLE_TYPE_LOOPBACK_RESOLVER (vantle_loopback_resolver_get_type())
G_DECLARE_FINAL_TYPE(VantleLoopbackResolver, vantle_loopback_resolver, VANTLE, LOOPBACK_RESOLVER, GObject)

struct _VantleLoopbackResolver {
    GObject parent;
    GProxyResolver* others; /* what GIO would have chosen without us */
};

static void vantle_loopback_resolver_iface_init(GProxyResolverInterface* iface);

G_DEFINE_DYNAMIC_TYPE_EXTENDED(VantleLoopbackResolver, vantle_loopback_resolver, G_TYPE_OBJECT, G_TYPE_FLAG_FINAL,
                               G_IMPLEMENT_INTERFACE_DYNAMIC(G_TYPE_PROXY_RESOLVER,
                                                             vantle_loopback_resolver_iface_init))

static gboolean is_loopback_host(const char* host) {
    if (!host) return FALSE;
    if (g_ascii_strcasecmp(host, "localhost") == 0 || g_ascii_strcasecmp(host, "localhost.") == 0) return TRUE;
    const size_t length = strlen(host);
    if (length > 10 && g_ascii_strcasecmp(host + length - 10, ".localhost") == 0) return TRUE;
    GInetAddress* address = g_inet_address_new_from_string(host);
    if (!address) return FALSE;
    const gboolean loopback = g_inet_address_get_is_loopback(address);
    g_object_unref(address);
    return loopback;
}

static gboolean is_loopback_uri(const char* uri) {
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, NULL);
    if (!parsed) return FALSE;
    const gboolean loopback = is_loopback_host(g_uri_get_host(parsed));
    g_uri_unref(parsed);
    return loopback;
}

static char** direct(void) {
    char** result = g_new0(char*, 2);
    result[0] = g_strdup("direct://");
    return result;
}

static GProxyResolver* supported_resolver(GIOExtension* extension) {
    const GType type = g_io_extension_get_type(extension);
    if (type == VANTLE_TYPE_LOOPBACK_RESOLVER) return NULL;
    GTypeClass* klass = g_io_extension_ref_class(extension);
    GProxyResolver* resolver = g_object_new(type, NULL);
    g_type_class_unref(klass);
    if (g_proxy_resolver_is_supported(resolver)) return resolver;
    g_object_unref(resolver);
    return NULL;
}

/* The resolver GIO would have made the default without us: the one the user
 * named if it is there and supported, else the supported one of the highest
 * priority. GIO's own always-direct resolver is among them, at the lowest. */
static GProxyResolver* choose_others(void) {
    GIOExtensionPoint* point = g_io_extension_point_lookup(G_PROXY_RESOLVER_EXTENSION_POINT_NAME);
    if (!point) return NULL;
    const char* chosen = g_getenv("VANTLE_USER_PROXY_RESOLVER");
    GIOExtension* named = chosen ? g_io_extension_point_get_extension_by_name(point, chosen) : NULL;
    GProxyResolver* resolver = named ? supported_resolver(named) : NULL;
    for (GList* l = g_io_extension_point_get_extensions(point); l && !resolver; l = l->next)
        resolver = supported_resolver(l->data);
    return resolver;
}

static void vantle_loopback_resolver_init(VantleLoopbackResolver* self) { self->others = choose_others(); }

static void vantle_loopback_resolver_finalize(GObject* object) {
    VantleLoopbackResolver* self = VANTLE_LOOPBACK_RESOLVER(object);
    g_clear_object(&self->others);
    G_OBJECT_CLASS(vantle_loopback_resolver_parent_class)->finalize(object);
}

static void vantle_loopback_resolver_class_init(VantleLoopbackResolverClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = vantle_loopback_resolver_finalize;
}

static void vantle_loopback_resolver_class_finalize(VantleLoopbackResolverClass* klass) { (void)klass; }

static gboolean is_supported(GProxyResolver* resolver) {
    (void)resolver;
    return TRUE;
}

static char** lookup(GProxyResolver* resolver, const char* uri, GCancellable* cancellable, GError** error) {
    VantleLoopbackResolver* self = VANTLE_LOOPBACK_RESOLVER(resolver);
    if (is_loopback_uri(uri) || !self->others) return direct();
    return g_proxy_resolver_lookup(self->others, uri, cancellable, error);
}

static void others_answered(GObject* source, GAsyncResult* result, gpointer data) {
    GTask* task = data;
    GError* error = NULL;
    char** proxies = g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(source), result, &error);
    if (proxies)
        g_task_return_pointer(task, proxies, (GDestroyNotify)g_strfreev);
    else
        g_task_return_error(task, error);
    g_object_unref(task);
}

static void lookup_async(GProxyResolver* resolver, const char* uri, GCancellable* cancellable,
                         GAsyncReadyCallback callback, gpointer user_data) {
    VantleLoopbackResolver* self = VANTLE_LOOPBACK_RESOLVER(resolver);
    GTask* task = g_task_new(resolver, cancellable, callback, user_data);
    if (is_loopback_uri(uri) || !self->others) {
        g_task_return_pointer(task, direct(), (GDestroyNotify)g_strfreev);
        g_object_unref(task);
        return;
    }
    g_proxy_resolver_lookup_async(self->others, uri, cancellable, others_answered, task);
}

static char** lookup_finish(GProxyResolver* resolver, GAsyncResult* result, GError** error) {
    g_return_val_if_fail(g_task_is_valid(result, resolver), NULL);
    return g_task_propagate_pointer(G_TASK(result), error);
}

static void vantle_loopback_resolver_iface_init(GProxyResolverInterface* iface) {
    iface->is_supported = is_supported;
    iface->lookup = lookup;
    iface->lookup_async = lookup_async;
    iface->lookup_finish = lookup_finish;
}

G_MODULE_EXPORT void g_io_module_load(GIOModule* module) {
    vantle_loopback_resolver_register_type(G_TYPE_MODULE(module));
    /* Above every resolver that glib-networking brings (100 at the most). */
    g_io_extension_point_implement(G_PROXY_RESOLVER_EXTENSION_POINT_NAME, VANTLE_TYPE_LOOPBACK_RESOLVER,
                                   "vantle-loopback", 1000);
}

G_MODULE_EXPORT void g_io_module_unload(GIOModule* module) { (void)module; }

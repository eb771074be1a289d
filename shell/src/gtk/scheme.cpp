#include "gtk/scheme.hpp"

#include <memory>
#include <string>

#include "dorvane/shell/context.hpp"
#include "gobject_ptr.hpp"

namespace dorvane::shell::gtk {
namespace {

struct Job {
  const core::AssetTable* table;
  std::string uri;
};

void resolve_in_thread(GTask* task, gpointer, gpointer data, GCancellable*) {
  const auto* job = static_cast<const Job*>(data);
  auto* response =
      new core::AssetResponse(core::resolve_request(*job->table, job->uri, app_origin));
  g_task_return_pointer(task, response,
                        [](gpointer p) { delete static_cast<core::AssetResponse*>(p); });
}

void finish(GObject*, GAsyncResult* result, gpointer request_ptr) {
  auto request =
      Ptr<WebKitURISchemeRequest>::adopt(static_cast<WebKitURISchemeRequest*>(request_ptr));
  std::unique_ptr<core::AssetResponse> response(
      static_cast<core::AssetResponse*>(g_task_propagate_pointer(G_TASK(result), nullptr)));

  auto* body = new std::string(std::move(response->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
  auto stream = Ptr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);

  auto answer =
      Ptr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response->status),
                                        nullptr);
  webkit_uri_scheme_response_set_content_type(answer.get(), response->content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request.get(), answer.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer table) {
  // Only the address is read; method, headers and body play no part.
  auto* job = new Job{static_cast<const core::AssetTable*>(table),
                      webkit_uri_scheme_request_get_uri(request)};
  GTask* task = g_task_new(nullptr, nullptr, finish, g_object_ref(request));
  g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<Job*>(p); });
  g_task_run_in_thread(task, resolve_in_thread);
  g_object_unref(task);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, const core::AssetTable* table) {
  const std::string scheme(app_scheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request,
                                         const_cast<core::AssetTable*>(table), nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), scheme.c_str());
}

}  // namespace dorvane::shell::gtk

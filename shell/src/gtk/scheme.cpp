/*
 * Answers requests for the app's own URI scheme from an asset table. Each request becomes a GTask:
 * a worker thread looks the address up, so the lookup doesn't hold up the event loop, and `finish`
 * then builds WebKit's answer back in the main context where the task was made. The WebKit request
 * travels with the task, untouched by the worker.
 */
#include "gtk/scheme.hpp"

#include <memory>
#include <string>

#include "dorvane/shell/context.hpp"
#include "gobject_ptr.hpp"

namespace dorvane::shell::gtk {
namespace {

// Owns a copy of the address, so the worker needs no WebKit object; the table is only borrowed.
struct Job {
  const core::AssetTable* table;
  std::string uri;
};

// A missing table holds no page: every request gets the answer for a file not found.
constexpr core::AssetTable no_page_files{std::span<const core::Asset>()};

void resolve_in_thread(GTask* task, gpointer, gpointer data, GCancellable*) {
  const auto* job = static_cast<const Job*>(data);
  const core::AssetTable& table = job->table ? *job->table : no_page_files;
  auto response =
      std::make_unique<core::AssetResponse>(core::resolve_request(table, job->uri, app_origin));
  // The deleter runs only if the result is never collected; `finish` takes ownership by
  // propagating it.
  g_task_return_pointer(task, response.release(), delete_as<core::AssetResponse>);
}

void finish(GObject*, GAsyncResult* result, gpointer request_ptr) {
  auto request =
      Ptr<WebKitURISchemeRequest>::adopt(static_cast<WebKitURISchemeRequest*>(request_ptr));
  std::unique_ptr<core::AssetResponse> response(
      static_cast<core::AssetResponse*>(g_task_propagate_pointer(G_TASK(result), nullptr)));

  // Moved to the heap so the bytes can point at it without a copy. The stream keeps its own
  // reference to them, so the text lives until WebKit has finished reading, after this function
  // returns.
  auto body = std::make_unique<std::string>(std::move(response->body));
  const auto size = static_cast<gint64>(body->size());
  const GBytesPtr bytes(
      g_bytes_new_with_free_func(body->data(), body->size(), delete_as<std::string>, body.get()));
  body.release();  // The bytes own it now.
  auto stream = Ptr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));

  auto answer =
      Ptr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response->status),
                                        nullptr);
  webkit_uri_scheme_response_set_content_type(answer.get(), response->content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request.get(), answer.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer table) {
  // Only the address is read; method, headers and body play no part.
  auto job = std::make_unique<Job>(
      Job{static_cast<const core::AssetTable*>(table), webkit_uri_scheme_request_get_uri(request)});
  // The request goes with the task and comes back to `finish`, which adopts it.
  const auto task = Ptr<GTask>::adopt(
      g_task_new(nullptr, nullptr, finish, Ptr<WebKitURISchemeRequest>::ref(request).release()));
  g_task_set_task_data(task.get(), job.release(), delete_as<Job>);
  g_task_run_in_thread(task.get(), resolve_in_thread);
}

}  // namespace

// The table goes to WebKit as a bare pointer with no destroy function, so it must outlive every
// request; it may be null.
void register_page_scheme(WebKitWebContext* context, const core::AssetTable* table) {
  const std::string scheme(app_scheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request,
                                         const_cast<core::AssetTable*>(table), nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), scheme.c_str());
}

}  // namespace dorvane::shell::gtk

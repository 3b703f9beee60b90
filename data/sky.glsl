// A sky without pictures, for the skybox objects: a gradient from the
// horizon up to the zenith and down to the ground, with a sun and its glow.
// The box is turned with the camera but never moved by it, and drawn at the
// far plane, so the sky stays endlessly far away and everything covers it.
// World z is up. Colours are linear light.
import kvt_interface;

uniform vec4 zenith_color;
uniform vec4 horizon_color;
uniform vec4 ground_color;
uniform vec4 sun_color;
uniform vec3 sun_direction;

#pragma KVT stage(vertex)
void main()
{
	out vec3 sky_direction = vertex.xyz;
	vec4 clip = projection_matrix*vec4(mat3(eye_obj_matrix)*vertex.xyz, 1.0);
	// A hair in front of the far plane, so that a LESS test against a
	// cleared depth buffer passes as well as LEQUAL.
	gl_Position = vec4(clip.xy, clip.w*0.999999, clip.w);
	passthrough;
}

#pragma KVT stage(fragment)
void main()
{
	vec3 direction = normalize(sky_direction);
	float up = direction.z;
	vec3 color;
	if(up>=0.0)
		color = mix(horizon_color.rgb, zenith_color.rgb, sqrt(up));
	else
		color = mix(horizon_color.rgb, ground_color.rgb, sqrt(min(-up*3.0, 1.0)));
	float sun = max(dot(direction, normalize(sun_direction)), 0.0);
	// A small bright disc and a wide glow around it.
	color += sun_color.rgb*(smoothstep(0.9995, 0.9997, sun)*6.0+pow(sun, 12.0)*0.35);
	frag_color = vec4(color, 1.0);
}
